// A scan run into text, as the program writes it: the record's rows through
// the writer of a format into a memory stream.
#ifndef KALMOT_TEST_SCAN_TEXT_H
#define KALMOT_TEST_SCAN_TEXT_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "gff3_writer.h"
#include "repeat_scan.h"
#include "row_writers.h"
#include "support/support.h"

namespace support {

using scan_fn = void (*)(const record&, const scan_settings&, row_sink&);

/// Writes the rows of one record to out as the run loop does.
inline void scan_into(std::FILE* out, scan_fn scan, std::string_view name, std::string_view bases,
                      const scan_settings& s, output_format format = output_format::text,
                      std::uint64_t rows_before = 0) {
  std::unique_ptr<row_writer> writer = format == output_format::gff3
                                           ? std::make_unique<gff3_writer>(out, rows_before)
                                           : make_row_writer(format, out);
  row_sink rows(*writer);
  const record r{name, bases};
  writer->begin_record(r);
  scan(r, s, rows);
  writer->end_record();
}

inline std::string scan_text(scan_fn scan, std::string_view name, std::string_view bases, const scan_settings& s,
                             output_format format = output_format::text, std::uint64_t rows_before = 0) {
  return capture([&](std::FILE* out) { scan_into(out, scan, name, bases, s, format, rows_before); });
}

/// The settings that scan one motif length k with at least copies copies.
inline scan_settings one_length(int k, int copies = 4) {
  scan_settings s;
  for (int& c : s.min_copies) c = 0;
  s.min_copies[k] = copies;
  return s;
}

/// The frame-by-frame text rows of one motif length with four copies.
inline std::string scan_text(scan_fn scan, std::string_view name, std::string_view bases, int k) {
  return scan_text(scan, name, bases, one_length(k));
}

/// The rows of the default scan: lengths 2, 3 and 4, four copies each.
inline std::string scan_all_text(scan_fn scan, std::string_view name, std::string_view bases) {
  return scan_text(scan, name, bases, scan_settings{});
}

}  // namespace support

#endif
