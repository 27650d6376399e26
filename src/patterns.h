// Header lines are read as a scanf pattern would read them: a literal that
// must open the line, white space, a token of non-white bytes, a signed
// decimal number. Each piece consumes what it matched from rest.
#ifndef KALMOT_PATTERNS_H
#define KALMOT_PATTERNS_H

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

/// White space as the C locale has it: blank, tab to carriage return.
inline bool is_white(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/// Whether word stands anywhere in riga (case-sensitive): how every line
/// kind is first recognised.
inline bool contains(std::string_view riga, std::string_view word) {
  return riga.find(word) != std::string_view::npos;
}

bool match_literal(std::string_view& rest, std::string_view literal);
/// Skips white space, then takes the token up to the next white byte.
std::string_view scan_token(std::string_view& rest);
/// Skips white space, then takes a signed decimal number, clamped to the
/// range of long as strtol clamps it. False when no digit follows.
bool scan_long(std::string_view& rest, long& value);

/// Whether the text seen so far of a line, piece after piece, holds all a
/// pattern of a literal and then `tokens` tokens can take from it: the
/// literal and the tokens whole, or enough to know that the line does not
/// open with the literal. What follows the last token is never read.
class pattern_watch {
 public:
  pattern_watch(std::string_view literal, int tokens) : literal_(literal), tokens_(tokens) {}
  void see(std::string_view more) {
    for (char c : more) {
      if (done_) return;
      if (matched_ < literal_.size()) {
        if (c != literal_[matched_++]) done_ = true;
        continue;
      }
      const bool white = is_white(static_cast<unsigned char>(c));
      if (white && in_token_ && ++ended_ == tokens_) done_ = true;
      in_token_ = !white;
    }
  }
  bool done() const { return done_; }

 private:
  std::string_view literal_;
  int tokens_;
  std::size_t matched_ = 0;
  int ended_ = 0;
  bool in_token_ = false;
  bool done_ = false;
};

/// Which of some words (of at most 8 bytes) stand in a text that comes in
/// pieces, a word cut by a border between two pieces included; `before` is
/// the text that came before the first piece.
class mark_watch {
 public:
  static constexpr std::size_t most_marks = 8;
  mark_watch(std::span<const std::string_view> marks, std::string_view before) : marks_(marks) {
    n_carry_ = std::min(before.size(), overlap);
    std::memcpy(carry_, before.data() + before.size() - n_carry_, n_carry_);
  }
  void see(std::string_view piece) {
    const std::size_t lead = std::min(piece.size(), overlap);
    std::memcpy(carry_ + n_carry_, piece.data(), lead);
    const std::string_view across(carry_, n_carry_ + lead);
    for (std::size_t m = 0; m < marks_.size() && m < most_marks; ++m)
      found_[m] = found_[m] || contains(piece, marks_[m]) || contains(across, marks_[m]);
    // The last bytes so far, for the next border.
    if (piece.size() >= overlap) {
      n_carry_ = overlap;
      std::memcpy(carry_, piece.data() + piece.size() - overlap, overlap);
    } else {
      n_carry_ = std::min(across.size(), overlap);
      std::memmove(carry_, across.data() + across.size() - n_carry_, n_carry_);
    }
  }
  bool found(std::size_t m) const { return found_[m]; }

 private:
  static constexpr std::size_t overlap = 7;  // a word of up to 8 bytes across a border
  std::span<const std::string_view> marks_;
  bool found_[most_marks] = {};
  char carry_[2 * overlap];
  std::size_t n_carry_ = 0;
};

#endif
