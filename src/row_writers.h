// The writer of each output format (text, TSV, BED, GFF3, primer3), chosen
// once for the run.
#ifndef KALMOT_ROW_WRITERS_H
#define KALMOT_ROW_WRITERS_H

#include <cstdio>
#include <memory>

#include "options.h"
#include "row_sink.h"
#include "tsv_writer.h"

std::unique_ptr<row_writer> make_row_writer(output_format format, std::FILE* out);
/// With the TSV's extra columns and the flanks of the formats that take them.
std::unique_ptr<row_writer> make_row_writer(output_format format, std::FILE* out, const tsv_columns& columns);

#endif
