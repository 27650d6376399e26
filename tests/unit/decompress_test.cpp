// Compressed input: every format kalmot reads, in many members, frames or
// streams, read through the stream at one thread and at several, must give
// the text back exactly; a fault must hand out only text that was there,
// and then end the run with "Cannot read file"; BGZF blocks must come back
// in order however many workers inflate them.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <bzlib.h>
#include <lzma.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>
#define ZSTD_STATIC_LINKING_ONLY  // for ZSTD_frameHeaderSize
#include <zstd.h>

#include "decompress.h"
#include "fatal.h"
#include "instream.h"
#include "support/support.h"
#include "text_engine.h"

namespace {

int memory_fd(const std::string& bytes) {
  int fd = memfd_create("input", 0);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

// The whole text, line piece by line piece; writes each piece to out_fd as
// it comes (when given), so that a run that ends in a fault still shows
// what it handed out before.
std::string text_of(const std::string& bytes, unsigned threads, int out_fd = -1) {
  std::string text;
  instream* in = open_stream(memory_fd(bytes), "mem", threads);
  for (std::string_view p; !(p = read_line(in, longest_line)).empty();) {
    text += p;
    if (out_fd >= 0) {
      EXPECT_EQ(::write(out_fd, p.data(), p.size()), static_cast<ssize_t>(p.size()));
    }
  }
  close_stream(in);
  return text;
}

struct faulty_run {
  int status;
  std::string text;  // handed out before the end
  std::string err;
};

// text_of in a child process, which a fault ends.
faulty_run run_faulty(const std::string& bytes, unsigned threads) {
  int out[2], err[2];
  EXPECT_EQ(::pipe(out), 0);
  EXPECT_EQ(::pipe(err), 0);
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(err[1], 2);
    ::close(out[0]);
    ::close(err[0]);
    // As the program's run loop ends a run that fails.
    try {
      text_of(bytes, threads, out[1]);
    } catch (const fatal_error& e) {
      write_error_line(e);
      std::_Exit(fatal_status);
    }
    std::_Exit(0);
  }
  ::close(out[1]);
  ::close(err[1]);
  faulty_run r{};
  // The text may fill a pipe; the error line never does.
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) r.text.append(buf, static_cast<std::size_t>(n));
  for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) r.err.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string deflated(const std::string& text, int window_bits) { return support::deflated(text, window_bits); }

void put_le(std::string& s, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}

// One BGZF block, as bgzip writes it.
std::string bgzf_block(const std::string& text) {
  const std::string cdata = deflated(text, -15);
  std::string b("\x1f\x8b\x08\x04\0\0\0\0\0\xff\x06\0BC\x02\0", 16);
  put_le(b, static_cast<std::uint32_t>(16 + 2 + cdata.size() + 8 - 1), 2);
  b += cdata;
  put_le(b, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(text.data()),
                                             static_cast<uInt>(text.size()))), 4);
  put_le(b, static_cast<std::uint32_t>(text.size()), 4);
  return b;
}

// With the content checksum, as the zstd program writes it.
std::string zstd_frame(const std::string& text) {
  std::string out(ZSTD_compressBound(text.size()), '\0');
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
  std::size_t n = ZSTD_compress2(c, out.data(), out.size(), text.data(), text.size());
  ZSTD_freeCCtx(c);
  EXPECT_FALSE(ZSTD_isError(n));
  out.resize(n);
  return out;
}

std::string xz_stream(const std::string& text) {
  std::string out(lzma_stream_buffer_bound(text.size()), '\0');
  std::size_t pos = 0;
  EXPECT_EQ(lzma_easy_buffer_encode(1, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const std::uint8_t*>(text.data()),
                                    text.size(), reinterpret_cast<std::uint8_t*>(out.data()), &pos, out.size()),
            LZMA_OK);
  out.resize(pos);
  return out;
}

std::string bzip2_stream(const std::string& text) {
  std::string out(text.size() + text.size() / 100 + 600, '\0');
  unsigned n = static_cast<unsigned>(out.size());
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &n, const_cast<char*>(text.data()), static_cast<unsigned>(text.size()),
                                     1, 0, 0),
            BZ_OK);
  out.resize(n);
  return out;
}

using packer = std::string (*)(const std::string&);

std::string gzip_member(const std::string& text) { return deflated(text, 16 + MAX_WBITS); }

// Sequence-like text: lines of bases, now and then a header.
std::string random_text(std::mt19937_64& rng, std::size_t total) {
  std::string text;
  while (text.size() < total) {
    if (rng() % 40 == 0) text += ">rec" + std::to_string(rng() % 1000);
    else for (std::size_t i = 0, n = rng() % 120; i < n; ++i) text += "acgtn"[rng() % (rng() % 9 == 0 ? 5 : 4)];
    text += '\n';
  }
  return text;
}

// The text cut into pieces of random sizes (some empty), each packed alone.
std::string packed_pieces(const std::string& text, packer pack, std::mt19937_64& rng, std::size_t most) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t n = std::min<std::size_t>(rng() % (most + 1), text.size() - at);
    out += pack(text.substr(at, n));
    at += n;
  }
  return out;
}

struct format_case {
  const char* name;
  packer pack;
  std::size_t most;  // the largest piece
};

const format_case formats[] = {
    {"gzip", gzip_member, 200000}, {"bgzf", bgzf_block, 65536}, {"zstd", zstd_frame, 300000},
    {"xz", xz_stream, 300000},     {"bzip2", bzip2_stream, 300000},
};

TEST(Decompress, EveryFormatInManyPiecesGivesTheTextBack) {
  std::mt19937_64 rng(5);
  const std::string text = random_text(rng, 1500000);
  for (const format_case& f : formats) {
    const std::string packed = packed_pieces(text, f.pack, rng, f.most);
    for (unsigned threads : {1u, 2u, 8u}) EXPECT_EQ(text_of(packed, threads), text) << f.name << " " << threads;
  }
}

TEST(Decompress, ManySmallBgzfBlocksComeBackInOrder) {
  // Thousands of blocks of a few bytes to a few KiB, and empty ones, so that
  // workers finish them in every order; each block's text says its number.
  std::mt19937_64 rng(7);
  std::string text, packed;
  for (int i = 0; i < 6000; ++i) {
    std::string piece = "block " + std::to_string(i) + "\n";
    if (rng() % 4 == 0) piece += std::string(rng() % 8000, "acgt"[i % 4]) + "\n";
    if (rng() % 10 == 0) piece.clear();
    text += piece;
    packed += bgzf_block(piece);
  }
  for (unsigned threads : {1u, 2u, 3u, 8u, 16u}) EXPECT_EQ(text_of(packed, threads), text) << threads;
}

TEST(Decompress, BgzfWithOtherGzipMembersBetweenBlocks) {
  // A member that is no BGZF block (no size of its own) after some blocks:
  // the rest is read as plain gzip, blocks included.
  std::mt19937_64 rng(9);
  const std::string a = random_text(rng, 300000), b = random_text(rng, 200000), c = random_text(rng, 300000);
  const std::string packed = packed_pieces(a, bgzf_block, rng, 65536) + gzip_member(b) +
                             packed_pieces(c, bgzf_block, rng, 65536);
  for (unsigned threads : {1u, 2u, 8u}) EXPECT_EQ(text_of(packed, threads), a + b + c) << threads;
}

TEST(Decompress, AFaultHandsOutOnlyTheTextBeforeIt) {
  // Cut short, damaged or followed by junk: the run ends with the stream's
  // message, and what came out before is the start of the text. Damage
  // inside a piece may make garbage of the rest of it; so the text out must
  // be whole up to the pieces before the damaged one.
  std::mt19937_64 rng(13);
  const std::string text = random_text(rng, 400000);
  for (const format_case& f : formats) {
    std::vector<std::size_t> ends;  // where each piece's packed bytes and text end
    std::vector<std::size_t> text_ends;
    std::string packed;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t n = std::min<std::size_t>(std::max<std::size_t>(1, rng() % (f.most / 4 + 1)), text.size() - at);
      packed += f.pack(text.substr(at, n));
      at += n;
      ends.push_back(packed.size());
      text_ends.push_back(at);
    }
    for (int trial = 0; trial < 6; ++trial) {
      const std::size_t cut = rng() % packed.size();
      std::size_t whole_pieces = 0;
      while (whole_pieces < ends.size() && ends[whole_pieces] <= cut) ++whole_pieces;
      const std::size_t whole_text = whole_pieces ? text_ends[whole_pieces - 1] : 0;
      // Lines go out whole: one cut by the fault never does.
      const std::size_t whole_lines = text.rfind('\n', whole_text ? whole_text - 1 : 0) + 1;
      // Damage in the middle of a piece's packed bytes, where its check
      // covers it (a header may hold bytes that no check reads).
      std::size_t hit = rng() % ends.size();
      while (ends[hit] - (hit ? ends[hit - 1] : 0) < 64) hit = (hit + 1) % ends.size();
      const std::size_t hit_at = ((hit ? ends[hit - 1] : 0) + ends[hit]) / 2;
      const std::size_t hit_text = hit ? text_ends[hit - 1] : 0;
      std::string damaged = packed;
      damaged[hit_at] = static_cast<char>(damaged[hit_at] ^ 0x5a);
      // A cut right after a whole piece is a shorter whole input, not a fault.
      const bool cut_is_fault = whole_pieces == 0 || ends[whole_pieces - 1] != cut;
      struct {
        std::string bytes;
        bool fault;
        bool exact_prefix;  // all text out is the original's
      } bad[] = {{packed.substr(0, cut), cut_is_fault, true}, {damaged, true, false}, {packed + "junk", true, true}};
      for (const auto& b : bad) {
        for (unsigned threads : {1u, 4u}) {
          const faulty_run r = run_faulty(b.bytes, threads);
          SCOPED_TRACE(std::string(f.name) + " cut " + std::to_string(cut) + " threads " + std::to_string(threads));
          if (!b.fault) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.text, text.substr(0, whole_text));
            continue;
          }
          EXPECT_EQ(r.status, 255);
          EXPECT_EQ(r.err, "\nERROR: Cannot read file: mem\n");
          if (&b == &bad[2]) {
            EXPECT_EQ(r.text, text);
          } else {
            if (b.exact_prefix) {
              ASSERT_GE(r.text.size(), whole_text ? whole_lines : 0);
              EXPECT_EQ(r.text, text.substr(0, r.text.size()));
            } else {
              const std::size_t lines = hit_text ? text.rfind('\n', hit_text - 1) + 1 : 0;
              ASSERT_GE(r.text.size(), lines);
              EXPECT_EQ(r.text.substr(0, lines), text.substr(0, lines));
            }
          }
        }
      }
    }
  }
}

// The bytes of whole lines among the first n of text.
std::size_t whole_lines(const std::string& text, std::size_t n) {
  if (n == 0) return 0;
  const std::size_t nl = text.rfind('\n', std::min(n, text.size()) - 1);
  return nl == std::string::npos ? 0 : nl + 1;
}

// Where each block of a zstd frame starts (at its 3-byte header); the
// frame's checksum, if any, follows the last.
std::vector<std::size_t> zstd_blocks(const std::string& frame) {
  std::vector<std::size_t> starts;
  std::size_t at = ZSTD_frameHeaderSize(frame.data(), frame.size());
  EXPECT_FALSE(ZSTD_isError(at));
  for (bool last = false; !last;) {
    const auto* h = reinterpret_cast<const unsigned char*>(frame.data() + at);
    const std::uint32_t v = h[0] | std::uint32_t{h[1]} << 8 | std::uint32_t{h[2]} << 16;
    starts.push_back(at);
    last = v & 1;
    at += 3 + (((v >> 1) & 3) == 1 ? 1 : v >> 3);
  }
  return starts;
}

// What libzstd itself makes of bytes that end where they end: the text of
// every block they hold whole.
std::string zstd_text_of_prefix(const std::string& bytes) {
  ZSTD_DCtx* d = ZSTD_createDCtx();
  std::string text;
  std::vector<char> out(1 << 17);
  ZSTD_inBuffer ib{bytes.data(), bytes.size(), 0};
  for (;;) {
    ZSTD_outBuffer ob{out.data(), out.size(), 0};
    const std::size_t r = ZSTD_decompressStream(d, &ob, &ib);
    EXPECT_FALSE(ZSTD_isError(r));
    text.append(out.data(), ob.pos);
    if (ZSTD_isError(r) || ob.pos < ob.size) break;
  }
  ZSTD_freeDCtx(d);
  return text;
}

TEST(Decompress, ZstdHandsOutTheTextOfEveryBlockBeforeTheDamagedOne) {
  // One frame of a dozen blocks; one block's type is made the reserved
  // one, which the decoder refuses as it reaches that block. The text of
  // all the blocks before it must go out (less the line the fault cuts),
  // however many of them the fill that meets the fault had moved out.
  std::mt19937_64 rng(17);
  const std::string text = random_text(rng, 1600000);
  const std::string frame = zstd_frame(text);
  const std::vector<std::size_t> blocks = zstd_blocks(frame);
  ASSERT_GE(blocks.size(), 10u);
  for (std::size_t k : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{6}, blocks.size() - 1}) {
    std::string damaged = frame;
    damaged[blocks[k]] = static_cast<char>(damaged[blocks[k]] | 6);
    const std::string before = zstd_text_of_prefix(frame.substr(0, blocks[k]));
    ASSERT_EQ(before, text.substr(0, before.size()));
    ASSERT_GE(before.size(), k * 100000);
    for (unsigned threads : {1u, 4u}) {
      SCOPED_TRACE("block " + std::to_string(k) + " threads " + std::to_string(threads));
      const faulty_run r = run_faulty(damaged, threads);
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(r.err, "\nERROR: Cannot read file: mem\n");
      EXPECT_EQ(r.text, text.substr(0, whole_lines(text, before.size())));
    }
  }
}

TEST(Decompress, ZstdLastBlockOfAFrameWaitsForItsChecksum) {
  // A wrong checksum says the frame's text is wrong somewhere: what went
  // out before its last block stays out, but that block, which the check
  // is read after, does not go out; nor does anything of a frame of one
  // block. The frames before are whole and checked.
  std::mt19937_64 rng(19);
  const std::string first = random_text(rng, 5000), big = random_text(rng, 700000), small = random_text(rng, 3000);
  struct {
    const char* what;
    std::string packed;
    std::size_t text_out;  // at least this much text goes out, whole lines of it
  } cases[] = {
      {"many blocks", zstd_frame(first) + zstd_frame(big), 0},
      {"one block", zstd_frame(first) + zstd_frame(small), first.size()},
  };
  const std::string many = zstd_frame(big);
  const std::vector<std::size_t> blocks = zstd_blocks(many);
  cases[0].text_out = first.size() + zstd_text_of_prefix(many.substr(0, blocks.back())).size();
  const std::string all[] = {first + big, first + small};
  for (std::size_t i = 0; i < 2; ++i) {
    std::string damaged = cases[i].packed;
    damaged.back() = static_cast<char>(damaged.back() ^ 1);
    for (unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(std::string(cases[i].what) + " threads " + std::to_string(threads));
      const faulty_run r = run_faulty(damaged, threads);
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(r.err, "\nERROR: Cannot read file: mem\n");
      EXPECT_EQ(r.text, all[i].substr(0, whole_lines(all[i], cases[i].text_out)));
    }
  }
}

// A frame of raw blocks whose header declares a window of 2^window_log
// bytes and no text size, as zstd --long writes one into a pipe.
std::string zstd_raw_frame(const std::string& text, int window_log) {
  std::string f("\x28\xb5\x2f\xfd\x00", 5);
  f += static_cast<char>((window_log - 10) << 3);
  for (std::size_t at = 0; at < text.size() || at == 0;) {
    const std::size_t n = std::min<std::size_t>(text.size() - at, ZSTD_BLOCKSIZE_MAX);
    const bool last = at + n == text.size();
    put_le(f, static_cast<std::uint32_t>(n << 3 | (last ? 1 : 0)), 3);
    f += text.substr(at, n);
    at += n;
    if (last) break;
  }
  return f;
}

TEST(Decompress, ZstdFramesWithWindowsBeyondTheDefaultLimitAreRead) {
  // 2^27 is libzstd's default limit; 2^31 is its own.
  std::mt19937_64 rng(23);
  const std::string text = random_text(rng, 300000);
  for (int window_log : {27, 28, 30, 31}) {
    const std::string frame = zstd_raw_frame(text, window_log);
    ZSTD_frameHeader h{};
    ASSERT_EQ(ZSTD_getFrameHeader(&h, frame.data(), frame.size()), 0u);
    ASSERT_EQ(h.windowSize, 1ull << window_log);
    for (unsigned threads : {1u, 2u}) {
      SCOPED_TRACE("window 2^" + std::to_string(window_log) + " threads " + std::to_string(threads));
      const faulty_run r = run_faulty(frame, threads);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.text, text);
    }
  }
}

TEST(Decompress, ZstdFrameWhoseLastByteComesInAReadOfItsOwn) {
  // Raw blocks, no checksum, the frame's last byte just past the first
  // 256 KiB read: the call that takes that byte alone also ends the frame,
  // and libzstd hands the byte back until the text is out. A second frame
  // follows, and one without it ends the input.
  std::mt19937_64 rng(31);
  const std::size_t first_read = std::size_t{1} << 18;
  std::string text = random_text(rng, first_read);
  text.resize(first_read + 1 - 6 - 2 * 3);
  const std::string frame = zstd_raw_frame(text, 17);
  ASSERT_EQ(frame.size(), first_read + 1);
  const std::string tail = random_text(rng, 1000);
  for (const std::string& packed : {frame, frame + zstd_frame(tail)}) {
    const std::string all = packed.size() == frame.size() ? text : text + tail;
    for (unsigned threads : {1u, 2u}) {
      SCOPED_TRACE(std::to_string(packed.size()) + " bytes, threads " + std::to_string(threads));
      const faulty_run r = run_faulty(packed, threads);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.text, all);
    }
  }
}

// What ISA-L makes of a whole damaged gzip member at once: its outcome and
// its text.
int isal_inflate_all(const std::string& packed, std::size_t most, std::string& text) {
  std::vector<unsigned char> in(packed.begin(), packed.end());
  in.resize(in.size() + 64, 0);
  text.assign(most, '\0');
  inflate_state st{};
  isal_inflate_init(&st);
  st.crc_flag = ISAL_GZIP;
  st.next_in = in.data();
  st.avail_in = static_cast<std::uint32_t>(packed.size());
  st.next_out = reinterpret_cast<std::uint8_t*>(text.data());
  st.avail_out = static_cast<std::uint32_t>(most);
  const int rc = isal_inflate(&st);
  text.resize(most - st.avail_out);
  return rc;
}

TEST(Decompress, GzipHandsOutNoTextThatInflateMadeUpBeforeFindingTheDamage) {
  // A byte of a member damaged here and there. Where inflate finds the
  // damage in the deflate data, it has by then made text from the damaged
  // bits; when that run is shorter than the text held back, none of it
  // goes out, and everything up to the held-back length before the
  // damage does.
  std::mt19937_64 rng(29);
  const std::string text = random_text(rng, 200000);
  const std::string member = gzip_member(text);
  int checked = 0;
  for (std::size_t at = 10; at + 8 < member.size() && checked < 40; at += 41) {
    std::string damaged = member;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x5a);
    std::string made;
    const int rc = isal_inflate_all(damaged, text.size() + 65536, made);
    if (rc != ISAL_INVALID_BLOCK && rc != ISAL_INVALID_SYMBOL && rc != ISAL_INVALID_LOOKBACK) continue;
    std::size_t good = 0;
    while (good < made.size() && good < text.size() && made[good] == text[good]) ++good;
    if (made.size() - good >= gzip_held_back) continue;
    ++checked;
    SCOPED_TRACE("damage at " + std::to_string(at) + ", made up from " + std::to_string(good) + " to " +
                 std::to_string(made.size()));
    const faulty_run r = run_faulty(damaged, 1);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "\nERROR: Cannot read file: mem\n");
    EXPECT_EQ(r.text, text.substr(0, r.text.size()));
    EXPECT_GE(r.text.size(), whole_lines(text, good > gzip_held_back ? good - gzip_held_back : 0));
  }
  EXPECT_GE(checked, 20);
}

TEST(Decompress, TextIsNeverTakenForAContainer) {
  struct {
    std::string bytes;
    packing kind;
  } cases[] = {
      {"BZh9 is a line of text\n", packing::plain},
      {std::string("BZh91AY&SY", 10), packing::bzip2},
      {std::string("BZh9\x17\x72\x45\x38\x50\x90", 10), packing::bzip2},
      {"PK is text\n", packing::plain},
      {std::string("PK\x03\x04\x14\0", 6), packing::refused},
      {"LZIP is text too\n", packing::plain},
      {std::string("LZIP\x01", 5), packing::refused},
      {std::string("\x28\xb5\x2f\xfd", 4), packing::zstd},
      {std::string("\x5a\x2a\x4d\x18", 4), packing::zstd},
      {std::string("\xfd" "7zXZ\0", 6), packing::xz},
      {std::string("\xfd" "7zXY\0", 6), packing::plain},
      {std::string("\x1f\x8b\x08\0", 4), packing::gzip},
      {bgzf_block("x"), packing::bgzf},
      {gzip_member("x"), packing::gzip},
      {"\x7f" "ELF", packing::plain},
      {">one\nacgt\n", packing::plain},
      // LZMA-alone, as xz --format=lzma writes it (8 MiB, size unknown), as
      // lzma-utils did (size given), with a dictionary of 2^13 + 2^12 bytes;
      // then headers that xz would not take.
      {std::string("\x5d\0\0\x80\0\xff\xff\xff\xff\xff\xff\xff\xff\0", 14), packing::refused},
      {std::string("\x5d\0\0\x10\0\x0b\0\0\0\0\0\0\0\0", 14), packing::refused},
      {std::string("\x12\0\x30\0\0\xff\xff\xff\xff\xff\xff\xff\xff", 13), packing::refused},
      {std::string("\xe1\0\0\x80\0\xff\xff\xff\xff\xff\xff\xff\xff", 13), packing::plain},
      {std::string("\x5d\0\0\x90\0\xff\xff\xff\xff\xff\xff\xff\xff", 13), packing::plain},
      {std::string("\x5d\0\x08\0\0\xff\xff\xff\xff\xff\xff\xff\xff", 13), packing::plain},
      {std::string("\x5d\0\0\x80\0\0\0\0\0\x40\0\0\0", 13), packing::plain},
      {"]\n", packing::plain},
  };
  for (const auto& c : cases) {
    const sniffed s = sniff_packing(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(static_cast<int>(s.kind), static_cast<int>(c.kind)) << c.bytes;
    EXPECT_LE(s.need, c.bytes.size()) << c.bytes;
  }
  // Cut short, a magic is not yet known: more bytes are asked for.
  const sniffed partial = sniff_packing(reinterpret_cast<const unsigned char*>("BZh9"), 4);
  EXPECT_EQ(partial.kind, packing::plain);
  EXPECT_EQ(partial.need, 10u);
  // So is an LZMA-alone header, but never after a text's first two bytes.
  const sniffed lzma = sniff_packing(reinterpret_cast<const unsigned char*>("\x5d\0\0\x80"), 4);
  EXPECT_EQ(lzma.kind, packing::plain);
  EXPECT_EQ(lzma.need, 13u);
  EXPECT_LE(sniff_packing(reinterpret_cast<const unsigned char*>("]\n"), 2).need, 2u);
}

}  // namespace
