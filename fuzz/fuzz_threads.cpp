// The scan on workers against the scan on one thread: for every thread
// count, piece size, held-run budget, choice of lengths and copies, loci or
// frames, and output format, scan_workers must write exactly the text that
// scan_record writes. Byte 0 chooses the threads (1 + byte % 8) and the
// output format ((byte / 8) % 4: text, TSV, BED, GFF3); byte 1 the piece,
// 64 (1 + byte % 32) bases; byte 2 the budget of held runs (0: none, so
// that every later frame scans its piece again; else byte * 64 bytes);
// bytes 3 to 5 the lengths, copies, raw or mapped bytes and loci or frames
// as bytes 0 to 2 of fuzz_loci; with loci, bits 12 and 13 of the copies
// choose the lengths over 6 (none, 7 to 12, 7 to 40, 7 to 100) and bits 14
// and 15 their copies (2 to 5). The rest, at most 16 KiB, is the sequence.
#include <string>

#include "fuzz_support.h"
#include "scan_workers.h"
#include "support/support.h"
#include "row_writers.h"

namespace {

constexpr std::size_t longest = 16384;

std::string scan_with(unsigned threads, const piece_settings& pieces, output_format format, std::string_view sq,
                      const scan_settings& s) {
  return support::capture([&](std::FILE* out) {
    const std::unique_ptr<row_writer> writer = make_row_writer(format, out);
    row_sink rows(*writer);
    const record r{"X", sq};
    writer->begin_record(r);
    if (threads == 0) {
      scan_record(r, s, rows);
    } else {
      // The workers of each thread count stay, as they stay over the
      // records of a run.
      static std::unique_ptr<scan_workers> kept[9];
      if (!kept[threads]) kept[threads] = std::make_unique<scan_workers>(worker_settings{threads, pieces});
      kept[threads]->set_pieces(pieces);
      kept[threads]->scan(r, s, rows);
    }
    writer->end_record();
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6 || size - 6 > longest) return 0;
  const unsigned threads = 1 + data[0] % 8u;
  constexpr output_format formats[] = {output_format::text, output_format::tsv, output_format::bed,
                                       output_format::gff3};
  const output_format format = formats[(data[0] / 8u) % 4u];
  piece_settings pieces;
  pieces.bases = 64 * (1 + data[1] % 32u);
  pieces.held_bytes = data[2] == 0 ? 1 : 64 * std::size_t{data[2]};
  const unsigned lengths = data[3] & 63u, copies = data[4] | static_cast<unsigned>(data[5]) << 8;
  const std::string_view raw = fuzz::as_text(data + 6, size - 6);
  const std::string sq = (data[3] & 64u) != 0 ? fuzz::mostly_bases(raw) : std::string(raw);

  scan_settings settings;
  settings.loci = (data[3] & 128u) != 0;
  if (lengths != 0)
    for (int k = 1; k <= longest_motif; ++k)
      settings.min_copies[k] = (lengths >> (k - 1)) & 1u ? 2 + static_cast<int>((copies >> (2 * (k - 1))) & 3u) : 0;

  constexpr int long_last[] = {0, 12, 40, longest_locus_motif};
  if (settings.loci)
    for (int k = longest_motif + 1; k <= long_last[(copies >> 12) & 3u]; ++k)
      settings.long_min_copies[k] = 2 + static_cast<int>((copies >> 14) & 3u);

  const std::string one = scan_with(0, pieces, format, sq, settings);
  const std::string many = scan_with(threads, pieces, format, sq, settings);
  if (many != one) fuzz::mismatch("scan_workers against scan_record", sq, one, many);
  return 0;
}
