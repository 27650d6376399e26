/*
 * Maps a format to its concrete reader, built over the caller's stream and settings.
 */
#include "record_reader.h"

#include "fasta_reader.h"
#include "fastq_reader.h"
#include "fatal.h"
#include "genbank_reader.h"
#include "normal_reader.h"

std::unique_ptr<record_reader> make_reader(input_format format, instream* in, const read_settings& settings) {
  switch (format) {
    case input_format::genbank: return std::make_unique<genbank_reader>(in, settings);
    case input_format::fasta: return std::make_unique<fasta_reader>(in, settings);
    case input_format::fastq: return std::make_unique<fastq_reader>(in, settings);
    case input_format::normal: break;
  }
  // Stands after the switch so that a value matching no case also yields a reader.
  return std::make_unique<normal_reader>(in, settings);
}
