/*
 * Groups a record's loci by distance and writes the groups as TSV, BED or GFF3. scan_compound
 * sends the scan's rows through a row_sink into grouping, which passes its open group to a
 * group_writer on closing it. compound_writer formats the group from the bases it took in
 * begin_record, so that call must come before the scan. Its two counters run on across records.
 */
#include "compound.h"

#include <cstring>
#include <vector>

#include "model_text.h"
#include "scan_workers.h"

namespace {

// The exclusive 0-based end is also the inclusive 1-based one, so the writers add 1 to starts
// only. Start 10, k 2 and 6 copies give 22: TSV and GFF3 show 11 to 22, BED 10 to 22.
std::size_t end_of(const repeat_row& row) { return row.start + row.copies * static_cast<std::size_t>(row.k); }

// Takes the loci from the scan, in row order, and hands on each group once
// the next locus lies too far from it (or the record ends); only the open
// group is held.
class grouping final : public row_writer {
 public:
  grouping(int distance, group_writer& out) : distance_(static_cast<std::size_t>(distance)), out_(out) {}
  void begin_record(const record&) override {}
  void write(std::span<const repeat_row> rows) override {
    for (const repeat_row& row : rows) {
      // With end_ 22 and distance_ 5, a locus at 27 still joins and one at 28 closes the group.
      if (!group_.empty() && row.start > end_ + distance_) close();
      // The first locus sets end_ even to a smaller value, as close() leaves the old group's end
      // behind; later ones can only raise it.
      if (group_.empty() || end_of(row) > end_) end_ = end_of(row);
      group_.push_back(row);
    }
  }
  void end_record() override { close(); }

 private:
  void close() {
    // A record without loci hands on nothing, so group() may rely on loci.front().
    if (!group_.empty()) out_.group(group_);
    group_.clear();
  }
  std::size_t distance_;
  group_writer& out_;
  std::vector<repeat_row> group_;
  std::size_t end_ = 0;  // the largest end in the group, 0-based and past it
};

void append_locus(std::string& s, const repeat_row& row, const char* bases) {
  s += '(';
  s.append(row.motif_in(bases), static_cast<std::size_t>(row.k));
  s += ')';
  append_number(s, row.copies);
}

std::size_t group_end(std::span<const repeat_row> loci) {
  std::size_t end = 0;
  // The last locus need not reach furthest: ends of 30 and 24 give 30.
  for (const repeat_row& row : loci) end = std::max(end, end_of(row));
  return end;
}

class compound_writer : public group_writer {
 public:
  compound_writer(std::FILE* out, output_format format)
      : out_(out), format_(format), lines_(out, format == output_format::gff3) {}
  void begin_run() override {
    if (format_ == output_format::tsv) std::fputs("record\tstart\tend\tmotif\tlength\tcopies\tcompound\n", out_);
    if (format_ == output_format::gff3) std::fputs("##gff-version 3\n", out_);
  }
  void begin_record(const record& r) override {
    bases_ = r.bases.data();
    lines_.begin_record(r);
  }
  void end_record() override { lines_.end_record(); }
  void group(std::span<const repeat_row> loci) override {
    const bool compound = loci.size() > 1;
    // Counted before the formats part, so a GFF3 parent and its children carry the same number.
    if (compound) ++compounds_;
    if (format_ == output_format::bed && compound) {
      std::string& s = lines_.line();
      s += '\t';
      append_number(s, loci.front().start);
      s += '\t';
      append_number(s, group_end(loci));
      s += '\t';
      s += compound_structure(loci, bases_);
      s += '\n';
      lines_.put_line();
      return;
    }
    if (format_ == output_format::gff3 && compound) {
      std::string& s = lines_.line();
      s += "\tkalmot\trepeat_region\t";
      append_number(s, loci.front().start + 1);
      s += '\t';
      append_number(s, group_end(loci));
      s += "\t.\t.\t.\tID=c";
      append_number(s, compounds_);
      s += ";structure=";
      s += compound_structure(loci, bases_);
      s += '\n';
      lines_.put_line();
    }
    // A BED compound has already returned; a GFF3 one goes on, its parent line written before the
    // loci that name it.
    for (const repeat_row& row : loci) put_locus(row, compound);
  }

 private:
  void put_locus(const repeat_row& row, bool compound) {
    std::string& s = lines_.line();
    const std::string_view motif(row.motif_in(bases_), static_cast<std::size_t>(row.k));
    s += '\t';
    switch (format_) {
      case output_format::tsv:
        append_number(s, row.start + 1);
        s += '\t';
        append_number(s, end_of(row));
        s += '\t';
        s += motif;
        s += '\t';
        append_number(s, static_cast<std::size_t>(row.k));
        s += '\t';
        append_number(s, row.copies);
        s += '\t';
        if (compound) {
          s += 'c';
          append_number(s, compounds_);
        } else {
          s += '.';
        }
        break;
      case output_format::bed:
        append_number(s, row.start);
        s += '\t';
        append_number(s, end_of(row));
        s += '\t';
        append_locus(s, row, bases_);
        break;
      default:
        s += "kalmot\tmicrosatellite\t";
        append_number(s, row.start + 1);
        s += '\t';
        append_number(s, end_of(row));
        s += "\t.\t.\t.\tID=str";
        append_number(s, ++features_);
        s += ";motif=";
        s += motif;
        s += ";copies=";
        append_number(s, row.copies);
        if (compound) {
          s += ";Parent=c";
          append_number(s, compounds_);
        }
    }
    s += '\n';
    lines_.put_line();
  }

  std::FILE* out_;
  output_format format_;
  model_lines lines_;
  const char* bases_ = nullptr;
  std::uint64_t compounds_ = 0;  // over the run
  std::uint64_t features_ = 0;
};

}  // namespace

std::string compound_structure(std::span<const repeat_row> loci, const char* bases) {
  std::string s;
  std::size_t end = 0;
  for (std::size_t i = 0; i < loci.size(); ++i) {
    append_locus(s, loci[i], bases);
    end = std::max(end, end_of(loci[i]));
    // Overlapping or touching loci have no bases between them. If (ac)6 starts at 0 it ends at 12,
    // and a next start of 15 copies bases 12 to 14.
    if (i + 1 < loci.size() && loci[i + 1].start > end) s.append(bases + end, loci[i + 1].start - end);
  }
  return s;
}

void scan_compound(const record& r, const compound_settings& s, group_writer& out, locus_tally* tally,
                   scan_workers* workers) {
  grouping groups(s.distance, out);
  row_sink rows(groups);
  if (workers) workers->scan(r, s.loci, rows, tally);
  else if (tally) scan_and_tally(r, s.loci, rows, tally);
  else scan_record(r, s.loci, rows);
  // No later locus comes to close the last group, so it is handed on here.
  groups.end_record();
}

std::unique_ptr<group_writer> make_group_writer(output_format format, std::FILE* out) {
  return std::make_unique<compound_writer>(out, format);
}
