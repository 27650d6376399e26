// Compressed input, unpacked as it is read. The stream hands the decoder
// the first bytes it read; from then on the decoder reads the descriptor
// itself and fills the stream's buffer with text.
#ifndef KALMOT_DECOMPRESS_H
#define KALMOT_DECOMPRESS_H

#include <cstddef>

struct instream;

/// Whether the first n bytes (at least 2) open a compressed stream.
bool compressed_magic(const char* p, std::size_t n);
/// Takes over the bytes in [0, end) of the buffer as compressed input.
void start_decoder(instream* in);
/// Unpacks text into [end, stream_capacity) until some comes out or the
/// input ends (eof). Members follow one another until the compressed input
/// ends; input that ends inside one is a truncated file. Text unpacked
/// before a fault is still handed out: the fault ends the run with "Cannot
/// read file" when the reader asks for more.
void decode_more(instream* in);
void end_decoder(instream* in);

#endif
