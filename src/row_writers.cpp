/*
 * Turns an output format into a new writer that the caller owns; the short form goes through the
 * full one with default columns.
 */
#include "row_writers.h"

#include "bed_writer.h"
#include "gff3_writer.h"
#include "primer3_writer.h"
#include "text_writer.h"
#include "tsv_writer.h"

std::unique_ptr<row_writer> make_row_writer(output_format format, std::FILE* out) {
  return make_row_writer(format, out, tsv_columns{});
}

std::unique_ptr<row_writer> make_row_writer(output_format format, std::FILE* out, const tsv_columns& columns) {
  switch (format) {
    case output_format::tsv: return std::make_unique<tsv_writer>(out, columns);
    case output_format::bed: return std::make_unique<bed_writer>(out);
    case output_format::gff3: return std::make_unique<gff3_writer>(out);
    // A negative flank falls back to primer3_flank, while 0 is passed on as 0.
    case output_format::primer3: return std::make_unique<primer3_writer>(out, columns.flank < 0 ? primer3_flank : columns.flank);
    case output_format::text: break;
  }
  // Reached by text and by a value without a case.
  return std::make_unique<text_writer>(out);
}
