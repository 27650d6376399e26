// What every fuzz target shares: the input bytes handed to a reader through
// the same stream interface the program opens its files with, the output of
// one run caught in memory, and the run loop of the program around the
// reader.
#ifndef KALMOT_FUZZ_SUPPORT_H
#define KALMOT_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "record_reader.h"

namespace fuzz {

/// What one run wrote: the report lines, the error line (if any), and
/// whether it stopped on a fatal error.
struct run_result {
  std::string out;
  std::string err;
  bool failed = false;
};


/// How the input reaches the reader: in one read, as from a file, or in
/// short reads cut at places that depend on the bytes, as from a pipe or a
/// terminal. The reader must not tell them apart.
enum class delivery { whole, short_reads };

/// Opens bytes as the program's input stream (through a memory file, so the
/// stream reads a real descriptor), reads it in the format given with the
/// settings of options_from_byte, scanning each record into the text
/// report, and closes it. An error ends this run only.
run_result run_reader(input_format format, std::string_view bytes);

/// The same with the whole of main's work around the reader: "hi" first in
/// FASTA mode, the closing empty line and the check of standard output;
/// threads: the decompression threads (0: from the cores).
run_result run_program(input_format format, std::string_view bytes, delivery how = delivery::whole,
                       unsigned threads = 0);

/// Stops the process unless r is what any run may give: either success
/// with no error text, or exactly one error line "\nERROR: ...\n"; and
/// standard output made of well-formed report lines, between "hi" (FASTA,
/// whole program) and the closing empty line (whole program, success).
void check_result(const run_result& r, std::string_view input, bool whole_program, bool fasta);

/// bytes as a gzip file of one member per piece, cut at the given offset.
std::string gzip_members(std::string_view bytes, std::size_t cut);

/// Prints what differs and stops the process, so that libFuzzer keeps the
/// input as a crash.
[[noreturn]] void mismatch(const char* what, std::string_view input, std::string_view a, std::string_view b);

/// Sets the reading options for the runs that follow from the low bits of one byte (1:
/// --ignore-case, 2: --iupac, 4: --long-lines, 8: --long-names), all off
/// for the others. The targets take the input's last byte, so that the
/// input itself is read as it stands and every seed runs under some mix of
/// them. (--progress writes only to a terminal, which a run never has.)
void options_from_byte(std::uint8_t byte);

/// The formats in the order the targets' choice bytes number them.
inline constexpr input_format formats[] = {input_format::genbank, input_format::normal, input_format::fasta};

/// raw mapped onto mostly lowercase bases, so that repeats, and runs that
/// meet and break, are common.
inline std::string mostly_bases(std::string_view raw) {
  constexpr std::string_view letters = "acgtacgtacgtnA";
  std::string sq(raw.size(), '\0');
  for (std::size_t i = 0; i < raw.size(); ++i) sq[i] = letters[static_cast<unsigned char>(raw[i]) % letters.size()];
  return sq;
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzz

#endif
