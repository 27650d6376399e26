// gzip input through zlib's inflate: every member in turn, as gzip -d
// reads a multi-member or bgzip file.
#include "decompress.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include <zlib.h>

#include "ider.h"
#include "instream.h"

struct decoder {
  z_stream z;
  unsigned char* zbuf;  // compressed bytes waiting for inflate
  bool in_member;       // inside a member whose end has not come
  bool broken;          // the stream failed after the text before it
};

namespace {

constexpr std::size_t compressed_capacity = std::size_t{1} << 16;

}  // namespace

bool compressed_magic(const char* p, std::size_t n) {
  return n >= 2 && static_cast<unsigned char>(p[0]) == 0x1f && static_cast<unsigned char>(p[1]) == 0x8b;
}

void start_decoder(instream* in) {
  auto* d = new (std::nothrow) decoder{};
  if (!d) esci("No Memory for input buffer!");
  in->dec = d;
  d->zbuf = static_cast<unsigned char*>(std::malloc(compressed_capacity));
  if (!d->zbuf) esci("No Memory for input buffer!");
  std::memcpy(d->zbuf, in->buf, in->end);
  d->z.next_in = d->zbuf;
  d->z.avail_in = static_cast<uInt>(in->end);
  in->end = 0;
  // 16 + MAX_WBITS: gzip wrapper only, so anything else is a corrupt stream.
  if (inflateInit2(&d->z, 16 + MAX_WBITS) != Z_OK) esci("No Memory for input buffer!");
  d->in_member = true;
}

void decode_more(instream* in) {
  decoder* d = in->dec;
  if (d->broken) cannot_read(in);
  d->z.next_out = reinterpret_cast<Bytef*>(in->buf + in->end);
  d->z.avail_out = static_cast<uInt>(stream_capacity - in->end);
  const uInt room = d->z.avail_out;
  while (d->z.avail_out == room && !d->broken) {
    if (d->z.avail_in == 0) {
      std::size_t got = read_some(in, d->zbuf, compressed_capacity);
      if (got == 0) {
        if (d->in_member) cannot_read(in);
        in->eof = true;
        break;
      }
      d->z.next_in = d->zbuf;
      d->z.avail_in = static_cast<uInt>(got);
    }
    if (!d->in_member) {
      if (inflateReset(&d->z) != Z_OK) cannot_read(in);
      d->in_member = true;
    }
    int rc = inflate(&d->z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END)
      d->in_member = false;
    else if (rc != Z_OK)
      d->broken = true;
  }
  in->end = stream_capacity - d->z.avail_out;
  if (d->broken && in->end == 0) cannot_read(in);
}

void end_decoder(instream* in) {
  inflateEnd(&in->dec->z);
  std::free(in->dec->zbuf);
  delete in->dec;
  in->dec = nullptr;
}
