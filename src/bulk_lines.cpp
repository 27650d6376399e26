#include "bulk_lines.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "bases.h"
#include "clean.h"
#include "instream.h"
#include "kernels.h"
#include "test_hooks.h"
#include "wide_reads.h"

namespace {

enum : unsigned char { not_plain = 0, plain_letter = 1, plain_layout = 2, line_end = 3 };

// The bytes a plain line is made of; layout bytes only in numbered lines.
constexpr auto plain_class = [] {
  std::array<std::array<unsigned char, 256>, 2> t{};
  for (auto& numbered : t) {
    for (unsigned char c : std::string_view("acgtnACGTN")) numbered[c] = plain_letter;
    numbered['\n'] = line_end;
  }
  for (unsigned char c : std::string_view(" 0123456789")) t[1][c] = plain_layout;
  return t;
}();

// A plain line's letters are bases and its layout bytes skipped in every
// cleaning mode, so that a line taken here cleans as clean_line would.
constexpr bool plain_class_agrees() {
  for (unsigned c = 0; c < 256; ++c)
    for (const byte_table* t : {&base_class, &iupac_base_class}) {
      if (plain_class[1][c] == plain_letter && (*t)[c] != kept) return false;
      if (plain_class[1][c] == plain_layout && (*t)[c] != skipped) return false;
    }
  return true;
}
static_assert(plain_class_agrees(), "the bulk reader's plain bytes disagree with the byte tables");

// exact: writes nothing past the bases kept, so that dst needs no slack
// (room is then not looked at); else a byte may be stored one past them.
template <bool fold, bool exact = false>
bulk_take take_portable_as(const char* p, std::size_t avail, std::size_t longest, bool numbered, char* dst,
                           std::size_t room) {
  const auto& cls = plain_class[numbered];
  bulk_take t{0, 0, 0};
  while (t.taken < avail) {
    const char* line = p + t.taken;
    const std::size_t look = std::min(avail - t.taken, longest);
    // Every byte may be a base: the line must fit before the slack.
    if (!exact && t.bases + look + clean_slack > room) break;
    char* out = dst + t.bases;
    std::size_t i = 0;
    unsigned char c = not_plain;
    for (; i < look; ++i) {
      c = cls[static_cast<unsigned char>(line[i])];
      if (c != plain_letter && c != plain_layout) break;
      if (exact && c != plain_letter) continue;
      *out = fold ? static_cast<char>(folded_byte[static_cast<unsigned char>(line[i])]) : line[i];
      out += c == plain_letter;
    }
    if (i == look || c != line_end) break;
    t.taken += i + 1;
    t.bases = static_cast<std::size_t>(out - dst);
    ++t.lines;
  }
  return t;
}

bulk_take take_portable(const char* p, std::size_t avail, std::size_t longest, bool numbered, bool fold, char* dst,
                        std::size_t room) {
  if (fold) return take_portable_as<true>(p, avail, longest, numbered, dst, room);
  return take_portable_as<false>(p, avail, longest, numbered, dst, room);
}

template <class Kernel>
std::size_t take_through(Kernel kernel, instream* in, std::size_t longest, bool numbered, bool fold, char* dst,
                         std::size_t room, long& lines) {
  std::string_view text = unread(in);
  // Most often the line that ends a run of sequence lines shows it at once.
  if (text.empty() || base_class[static_cast<unsigned char>(text[0])] == refused) return 0;
  const std::size_t probe = wide_probe(in);
  bulk_take t = kernel(text.data(), std::min(text.size(), probe), longest, numbered, fold, dst, room);
  // A run that went on to the end of the probe (the vector kernel stops
  // within a line and a chunk of it) goes on, on every thread.
  if (text.size() > probe && t.taken + longest + 64 >= probe) {
    const bulk_take more = take_wide(in, kernel, text.data() + t.taken, text.size() - t.taken, longest, numbered,
                                     fold, dst + t.bases, room - t.bases);
    t.taken += more.taken;
    t.bases += more.bases;
    t.lines += more.lines;
  } else if (in->wide) {
    note_plain_run(in, t.taken, numbered);
  }
  consume(in, t.taken);
  lines += t.lines;
  return t.bases;
}

}  // namespace

std::size_t take_plain_lines_portable(instream* in, std::size_t longest, bool numbered, bool fold, char* dst,
                                      std::size_t room, long& lines) {
  return take_through(take_portable, in, longest, numbered, fold, dst, room, lines);
}

std::size_t take_plain_lines(instream* in, std::size_t longest, bool numbered, bool fold, char* dst,
                             std::size_t room, long& lines) {
  static const bool vector = cpu_has_avx2();
  if (vector) return take_through(take_plain_lines_avx2, in, longest, numbered, fold, dst, room, lines);
  return take_plain_lines_portable(in, longest, numbered, fold, dst, room, lines);
}

std::size_t dropped_bytes(const char* p, std::size_t n, bool numbered) {
  static const bool vector = cpu_has_avx2();
  if (vector) return dropped_bytes_avx2(p, n, numbered);
  const auto& cls = plain_class[numbered];
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; ++i) count += cls[static_cast<unsigned char>(p[i])] >= plain_layout;
  return count;
}

bulk_take take_plain_lines_exactly(const char* p, std::size_t avail, std::size_t longest, bool numbered, bool fold,
                                   char* dst) {
  if (fold) return take_portable_as<true, true>(p, avail, longest, numbered, dst, 0);
  return take_portable_as<false, true>(p, avail, longest, numbered, dst, 0);
}
