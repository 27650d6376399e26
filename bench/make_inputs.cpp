// kalmot_make_inputs: writes the benchmark inputs of kalmot into a directory.
//
//   kalmot_make_inputs [--quick] DIR
//
// Every byte is derived from fixed seeds through our own splitmix64 and
// integer arithmetic only, so the files are identical on every run and every
// machine. --quick writes the same set of files at a tiny size for smoke tests.
// A file manifest.tsv (name, bases, bases of the largest record) is written
// last: its presence means the set is complete.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The whole state is one 64-bit word, so equal seeds give equal streams. Functions take the
// generator by reference and share its stream, so adding, dropping or reordering a single draw
// changes every base generated after it from that seed.
class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next()
    {
        // Unsigned arithmetic wraps modulo 2^64, which the standard defines, so the result is the
        // same on each platform. Only this addition changes the state; the lines below mix a copy
        // of it.
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    // A number in [0, n). The modulo bias is far below anything measurable here.
    std::uint64_t below(std::uint64_t n) { return next() % n; }

private:
    std::uint64_t state_;
};

constexpr std::string_view kBases = "acgt";

char random_base(SplitMix64& rng) { return kBases[rng.below(4)]; }

// A motif that is not itself a repeat of a shorter one (no "aa", "acac", "ggg").
std::string random_primitive_motif(SplitMix64& rng, std::size_t period)
{
    // Draws whole motifs until one passes, so the number of draws taken from the stream varies
    // from call to call.
    for (;;) {
        std::string motif;
        for (std::size_t i = 0; i < period; ++i) motif += random_base(rng);
        bool all_same = motif.find_first_not_of(motif[0]) == std::string::npos;
        // Periods 2 and 3 are prime, so a single repeated letter is their only shorter repeat and
        // the test above catches it. Period 4 can also be a doubled pair: "acac" compares "ac"
        // with "ac" and is rejected.
        bool two_halves = period == 4 && motif.compare(0, 2, motif, 2, 2) == 0;
        if (!all_same && !two_halves) return motif;
    }
}

// A tandem run of 4 to 40 copies, short runs more frequent than long ones,
// with one substituted base in about a third of them.
std::string random_tandem_run(SplitMix64& rng)
{
    // Gives period 2 in 45 of 100 cases, period 3 in 25 and period 4 in 30.
    std::uint64_t kind = rng.below(100);
    std::size_t period = kind < 45 ? 2 : kind < 70 ? 3 : 4;
    std::string motif = random_primitive_motif(rng, period);
    // The inner draw picks an upper bound from 1 to 37 and the outer one a number below it, which
    // favours small counts. An inner draw of 9 makes the bound 10 and so 4 to 13 copies; the
    // extremes are 4 and 40.
    std::size_t copies = 4 + rng.below(1 + rng.below(37));
    std::string run;
    for (std::size_t i = 0; i < copies; ++i) run += motif;
    if (rng.below(3) == 0) {
        std::size_t at = rng.below(run.size());
        std::size_t old_index = kBases.find(run[at]);
        // Stepping 1 to 3 places round the four letters can't land on the old one, so the base
        // really changes. For 'g', index 2, a draw of 1 gives (2 + 1 + 1) % 4 = 0, which is 'a'.
        run[at] = kBases[(old_index + 1 + rng.below(3)) % 4];
    }
    return run;
}

// Random lowercase sequence with a short tandem repeat every 2 to 5 kb.
std::string repeat_rich_sequence(std::size_t length, std::uint64_t seed)
{
    // The length only decides where generation stops, so with the same seed a shorter sequence is
    // a prefix of a longer one.
    SplitMix64 rng(seed);
    std::string seq;
    seq.reserve(length + 1000);
    while (seq.size() < length) {
        std::size_t gap = 2000 + rng.below(3001);
        for (std::size_t i = 0; i < gap; ++i) seq += random_base(rng);
        seq += random_tandem_run(rng);
    }
    // The last pass usually overshoots; the cut makes the length exact and may shorten or remove
    // the final tandem run.
    seq.resize(length);
    return seq;
}

// The pattern must not be empty, or the loop would never reach a length above 0. The last copy is
// cut when the length is no multiple of the pattern.
std::string repeated_pattern(std::string_view pattern, std::size_t length)
{
    std::string seq;
    seq.reserve(length);
    while (seq.size() < length) seq += pattern;
    seq.resize(length);
    return seq;
}

// Built by appending: "literal" + std::string trips a false -Wrestrict in g++ 12 at -O3.
std::string numbered_name(std::string_view prefix, std::size_t number)
{
    std::string name(prefix);
    name += std::to_string(number);
    return name;
}

// The name is owned but the bases are only a view, so the string they point into must outlive the
// record.
struct Record {
    std::string name;
    std::string_view bases;
};

struct ManifestEntry {
    std::string file;
    std::size_t bases;
    std::size_t largest_record;
};

// Owns one output stream from construction to destruction. Any failure ends the program with
// status 1, so callers have no errors to check.
class OutputFile {
public:
    explicit OutputFile(const std::filesystem::path& path) : path_(path)
    {
        file_ = std::fopen(path.c_str(), "wb");
        if (file_ == nullptr) fail("cannot create");
        // This has to come before the first write, since setvbuf may only be called on a stream
        // not yet used. The null pointer leaves the 1 MiB buffer for the library to allocate.
        std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
    }
    // A copy would hold the same stream and close it a second time.
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile()
    {
        // Buffered bytes may reach the disk only here, so a full disk can first show up as a
        // failed close.
        if (std::fclose(file_) != 0) fail("cannot write");
    }

    void write(std::string_view text)
    {
        if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) fail("cannot write");
    }

private:
    // Being noreturn, it keeps the constructor from going on with a null stream.
    [[noreturn]] void fail(const char* what) const
    {
        std::fprintf(stderr, "kalmot_make_inputs: %s %s\n", what, path_.c_str());
        std::exit(1);
    }

    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
};

// The width must be above 0, or the loop would not advance. substr shortens the last line: 130
// bases at width 60 give lines of 60, 60 and 10. Empty bases write nothing.
void write_lines(OutputFile& out, std::string_view bases, std::size_t width)
{
    for (std::size_t at = 0; at < bases.size(); at += width) {
        out.write(bases.substr(at, width));
        out.write("\n");
    }
}

void write_fasta_record(OutputFile& out, const Record& record, std::size_t width)
{
    out.write(">" + record.name + " synthetic\n");
    write_lines(out, record.bases, width);
}

void write_normal_record(OutputFile& out, const Record& record)
{
    out.write("SEQUENCE: " + record.name + "\n");
    write_lines(out, record.bases, 60);
    out.write("//\n");
}

// The ORIGIN part: a position right-aligned in 9 columns, then up to six
// blocks of ten bases, each after one blank.
void write_genbank_origin(OutputFile& out, std::string_view bases)
{
    char position[32];
    for (std::size_t line = 0; line < bases.size(); line += 60) {
        // Positions count from 1, so the second line starts at 61. The 9 is a minimum width: a
        // longer number widens the line and isn't cut.
        std::snprintf(position, sizeof position, "%9zu", line + 1);
        out.write(position);
        std::string_view rest = bases.substr(line, 60);
        for (std::size_t block = 0; block < rest.size(); block += 10) {
            out.write(" ");
            out.write(rest.substr(block, 10));
        }
        out.write("\n");
    }
}

void write_genbank_record(OutputFile& out, const Record& record)
{
    // The date is a constant, since one taken from the clock would make the bytes differ between
    // runs.
    out.write("LOCUS       " + record.name + "   " + std::to_string(record.bases.size()) +
              " bp    DNA     linear   UNK 01-JAN-2000\n");
    out.write("DEFINITION  Synthetic sequence " + record.name + " with short tandem repeats.\n");
    out.write("ACCESSION   " + record.name + "\n");
    out.write("VERSION     " + record.name + ".1\n");
    out.write("KEYWORDS    .\n");
    out.write("SOURCE      synthetic DNA\n");
    out.write("  ORGANISM  synthetic DNA\n");
    out.write("            Unclassified.\n");
    out.write("FEATURES             Location/Qualifiers\n");
    out.write("     source          1.." + std::to_string(record.bases.size()) + "\n");
    out.write("ORIGIN\n");
    write_genbank_origin(out, record.bases);
    out.write("//\n");
}

enum class Format { fasta, fasta_long_lines, genbank, normal };

ManifestEntry write_input(const std::filesystem::path& dir, const std::string& file,
                          Format format, const std::vector<Record>& records)
{
    OutputFile out(dir / file);
    // The totals count bases, not file bytes, so headers, positions and line ends are left out.
    ManifestEntry entry{file, 0, 0};
    for (const Record& record : records) {
        switch (format) {
        case Format::fasta: write_fasta_record(out, record, 60); break;
        case Format::fasta_long_lines: write_fasta_record(out, record, 998); break;
        case Format::genbank: write_genbank_record(out, record); break;
        case Format::normal: write_normal_record(out, record); break;
        }
        entry.bases += record.bases.size();
        entry.largest_record = std::max(entry.largest_record, record.bases.size());
    }
    std::fprintf(stderr, "wrote %s\n", file.c_str());
    return entry;
}

// Both cuts are taken from the start of the generated genome and must not exceed four realistic
// records, or substr would quietly return fewer bases.
struct Sizes {
    std::size_t realistic_record;   // four of these make fa200
    std::size_t scaling_cut;        // fa20
    std::size_t callgrind_cut;      // fa2, gb2, nor2
    std::size_t adversarial;        // each adv_* file
    std::size_t tiny_records;       // record count of adv_tiny
    std::size_t tiny_record;        // bases per tiny record
};

// The values are matched to the fields by position. The tiny records add up to the adversarial
// size: 1,000,000 of 50 bases make 50,000,000.
constexpr Sizes kFullSizes{50'000'000, 20'000'000, 2'000'000, 50'000'000, 1'000'000, 50};
constexpr Sizes kQuickSizes{500'000, 200'000, 20'000, 1'000'000, 20'000, 50};

std::vector<ManifestEntry> write_realistic_inputs(const std::filesystem::path& dir,
                                                  const Sizes& sizes)
{
    // One genome feeds all seven files, so the formats carry the same bases. It must stay alive
    // until the last write, because the records only view it.
    const std::string genome = repeat_rich_sequence(4 * sizes.realistic_record, 20000101);
    // Taking substr of this view copies nothing; on the string itself it would return a temporary
    // and leave the records dangling.
    const std::string_view all = genome;
    std::vector<Record> records;
    for (std::size_t i = 0; i < 4; ++i)
        records.push_back({numbered_name("syn", i + 1),
                           all.substr(i * sizes.realistic_record, sizes.realistic_record)});
    const std::vector<Record> scaling_cut{{"syn1", all.substr(0, sizes.scaling_cut)}};
    const std::vector<Record> callgrind_cut{{"syn1", all.substr(0, sizes.callgrind_cut)}};

    // A braced list is evaluated from left to right, so the files are written, and later listed in
    // the manifest, in this order.
    return {
        write_input(dir, "fa200.fa", Format::fasta, records),
        write_input(dir, "gb200.gb", Format::genbank, records),
        write_input(dir, "nor200.txt", Format::normal, records),
        write_input(dir, "fa20.fa", Format::fasta, scaling_cut),
        write_input(dir, "fa2.fa", Format::fasta, callgrind_cut),
        write_input(dir, "gb2.gb", Format::genbank, callgrind_cut),
        write_input(dir, "nor2.txt", Format::normal, callgrind_cut),
    };
}

std::vector<ManifestEntry> write_adversarial_inputs(const std::filesystem::path& dir,
                                                    const Sizes& sizes)
{
    const std::size_t n = sizes.adversarial;
    // Each block below frees its sequence before the next is built, so only one is in memory at a
    // time.
    std::vector<ManifestEntry> entries;
    {
        const std::string seq = repeated_pattern("ac", n);
        entries.push_back(write_input(dir, "adv_ac.fa", Format::fasta, {{"ac_run", seq}}));
    }
    {
        const std::string seq(n, 'n');
        entries.push_back(write_input(dir, "adv_n.fa", Format::fasta, {{"only_n", seq}}));
    }
    {
        // Every ten bases hold four copies of "ac" broken off by "gt", so 50,000,000 bases contain
        // 5,000,000 such runs.
        const std::string seq = repeated_pattern("acacacacgt", n);
        entries.push_back(write_input(dir, "adv_out.fa", Format::fasta, {{"dense", seq}}));
    }
    {
        // The records are cut from one sequence at fixed offsets, so a tandem run can be split
        // between neighbours.
        const std::string seq = repeat_rich_sequence(sizes.tiny_records * sizes.tiny_record, 7);
        std::vector<Record> tiny;
        tiny.reserve(sizes.tiny_records);
        for (std::size_t i = 0; i < sizes.tiny_records; ++i)
            tiny.push_back({numbered_name("t", i + 1),
                            std::string_view(seq).substr(i * sizes.tiny_record, sizes.tiny_record)});
        entries.push_back(write_input(dir, "adv_tiny.fa", Format::fasta, tiny));
    }
    {
        const std::string seq = repeat_rich_sequence(n, 998);
        entries.push_back(write_input(dir, "adv_long.fa", Format::fasta_long_lines, {{"long_lines", seq}}));
    }
    return entries;
}

void write_manifest(const std::filesystem::path& dir, const std::vector<ManifestEntry>& entries)
{
    OutputFile out(dir / "manifest.tsv");
    for (const ManifestEntry& entry : entries)
        out.write(entry.file + "\t" + std::to_string(entry.bases) + "\t" +
                  std::to_string(entry.largest_record) + "\n");
}

}  // namespace

int main(int argc, char** argv)
{
    // The option counts only in first place; with two arguments and anything else there, the usage
    // text is printed and the status is 2.
    bool quick = argc == 3 && std::string_view(argv[1]) == "--quick";
    if (argc != 2 && !quick) {
        std::fprintf(stderr, "usage: kalmot_make_inputs [--quick] DIR\n");
        return 2;
    }
    // DIR is the last argument in both accepted forms.
    const std::filesystem::path dir = argv[argc - 1];
    // Creates missing parents too, and a directory that already exists is no error.
    std::filesystem::create_directories(dir);
    const Sizes& sizes = quick ? kQuickSizes : kFullSizes;

    // The genome is freed when this returns, before the adversarial sequences are built.
    std::vector<ManifestEntry> entries = write_realistic_inputs(dir, sizes);
    for (ManifestEntry& entry : write_adversarial_inputs(dir, sizes)) entries.push_back(entry);
    write_manifest(dir, entries);
    return 0;
}
