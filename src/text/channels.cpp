#include "text/channels.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "text/errors.h"

namespace dirweave {
namespace {

constexpr char kCtrlZ = 26;

void CheckNumber(int ch) {
  if (ch < 1 || ch > kMaxChannel) Raise(kBadChannel);
}

bool IsEndMarkByte(char c) { return c == kCtrlZ || c == '\r' || c == '\n'; }

}  // namespace

long EndOfText(Disk& disk, int fd, long* old_size, int* before) {
  long size = disk.Seek(fd, 0, SEEK_END);
  if (size < 0) return size;
  *old_size = size;
  // Backwards over the trailing run of Ctrl-Z, CR and LF, remembering its
  // first Ctrl-Z; a Ctrl-Z with anything else after it is left alone.
  long at = size, first_z = -1;
  bool run_ends = false;
  char chunk[512];
  while (at > 0 && !run_ends) {
    long from = at > static_cast<long>(sizeof chunk) ? at - static_cast<long>(sizeof chunk) : 0;
    long got = disk.Seek(fd, from, SEEK_SET);
    if (got >= 0) got = disk.Read(fd, chunk, static_cast<std::size_t>(at - from));
    if (got < 0) return got;
    if (got < at - from) break;  // the file shrank meanwhile: what was read stands
    for (long k = at - from - 1; k >= 0; --k) {
      if (!IsEndMarkByte(chunk[k])) {
        run_ends = true;
        break;
      }
      if (chunk[k] == kCtrlZ) first_z = from + k;
    }
    at = from;
  }
  long pos = first_z >= 0 ? first_z : size;
  *before = -1;
  if (pos > 0) {
    char b;
    long got = disk.Seek(fd, pos - 1, SEEK_SET);
    if (got >= 0) got = disk.Read(fd, &b, 1);
    if (got < 0) return got;
    if (got == 1) *before = static_cast<unsigned char>(b);
  }
  long moved = disk.Seek(fd, pos, SEEK_SET);
  return moved < 0 ? moved : pos;
}

Channels::~Channels() { CloseAllQuietly(); }

Channels::Channel& Channels::Get(int ch) {
  CheckNumber(ch);
  if (!table_[ch]) Raise(kBadChannel);
  return *table_[ch];
}

bool Channels::IsOpen(int ch) const { return ch >= 1 && ch <= kMaxChannel && table_[ch]; }

const std::string& Channels::FullNameOf(int ch) const { return table_.at(ch)->full_name; }

int Channels::DescriptorOf(int ch) const { return table_.at(ch)->fd; }

void Channels::Open(int ch, std::string_view name, OpenMode mode, Links links) {
  CheckNumber(ch);
  if (name.empty()) Raise(kBadChannel);
  DosName dos = fs_->FullName(name);
  std::string full = dos.Text();
  if (table_[ch]) Raise(kAlreadyOpen);
  if (mode != OpenMode::Input) {
    for (const auto& other : table_)
      if (other && other->full_name == full) Raise(kAlreadyOpen);
  }
  // An Output file keeps its old bytes until it is closed and then is cut to
  // what was written: the same file as emptying it at once, without the
  // flush that file systems make when a file with data is cut to nothing.
  int fd = fs_->Open(dos, mode, /*keep_until_close=*/true, links);
  if (mode == OpenMode::Append) {
    long size;
    int before;
    long at = EndOfText(fs_->disk(), fd, &size, &before);
    if (at < 0) {
      fs_->disk().Close(fd);
      Raise(ErrorFromErrno(static_cast<int>(-at), HostOp::OpenAppend));
    }
  }
  auto c = std::make_unique<Channel>();
  c->mode = mode;
  c->full_name = std::move(full);
  c->fd = fd;
  table_[ch] = std::move(c);
}

bool Channels::Fill(Channel& c) {
  if (c.pos < c.len) return true;
  if (c.eof) return false;
  long got = fs_->disk().Read(c.fd, c.buf, kChannelBuffer);
  if (got < 0) Raise(ErrorFromErrno(static_cast<int>(-got), HostOp::Read));
  c.pos = 0;
  c.len = static_cast<std::size_t>(got);
  if (got == 0) c.eof = true;
  return got > 0;
}

int Channels::Peek(Channel& c) {
  return Fill(c) ? static_cast<unsigned char>(c.buf[c.pos]) : -1;
}

bool Channels::AtEnd(int ch) {
  Channel& c = Get(ch);
  if (c.mode != OpenMode::Input) Raise(kBadMode);
  int b = Peek(c);
  return b < 0 || b == kCtrlZ;
}

Text Channels::ReadLine(int ch) {
  Text line;
  ReadLine(ch, &line);
  return line;
}

void Channels::ReadLine(int ch, Text* into) {
  Channel& c = Get(ch);
  if (c.mode != OpenMode::Input) Raise(kEndOfFile);
  int b = Peek(c);
  if (b < 0 || b == kCtrlZ) Raise(kEndOfFile);
  Text& line = *into;
  line.clear();
  for (;;) {
    if (!Fill(c)) break;  // the end of the file ends the line
    // Ordinary bytes are taken in runs up to the next byte that needs a rule.
    const char* from = c.buf + c.pos;
    const char* to = c.buf + c.len;
    const char* special = from;
    while (special != to && *special != '\r' && *special != '\0' && *special != kCtrlZ) ++special;
    if (line.size() + static_cast<std::size_t>(special - from) > kMaxText) Raise(kTextSpace);
    line.append(from, special);
    c.pos += static_cast<std::size_t>(special - from);
    if (special == to) continue;
    b = static_cast<unsigned char>(*special);
    if (b == kCtrlZ) break;  // the Ctrl-Z stays unread
    ++c.pos;
    if (b == 0) continue;  // NUL is dropped
    // A CR ends the line, unless it follows an LF of the line.
    if (!line.empty() && line.back() == '\n') {
      if (line.size() == kMaxText) Raise(kTextSpace);
      line.push_back('\r');
      continue;
    }
    if (Peek(c) == '\n') ++c.pos;
    break;
  }
}

void Channels::Flush(Channel& c) {
  std::size_t done = 0;
  while (done < c.len) {
    long put = fs_->disk().Write(c.fd, c.buf + done, c.len - done);
    if (put <= 0) {
      // What could not be written is dropped, so that closing the channel
      // afterwards does not fail a second time on the same bytes.
      c.len = 0;
      Raise(put == 0 ? kDiskFull : ErrorFromErrno(static_cast<int>(-put), HostOp::Write));
    }
    done += static_cast<std::size_t>(put);
    c.written += put;
  }
  c.len = 0;
}

void Channels::WriteText(int ch, std::string_view text) {
  Channel& c = Get(ch);
  if (c.mode == OpenMode::Input) Raise(kBadMode);
  while (!text.empty()) {
    std::size_t room = kChannelBuffer - c.len;
    std::size_t n = std::min(room, text.size());
    std::copy_n(text.data(), n, c.buf + c.len);
    c.len += n;
    text.remove_prefix(n);
    if (c.len == kChannelBuffer) Flush(c);
  }
}

void Channels::WriteThrough(int ch) {
  Channel& c = Get(ch);
  if (c.mode == OpenMode::Input) Raise(kBadMode);
  Flush(c);
}

void Channels::WriteLine(int ch, std::string_view text) {
  WriteText(ch, text);
  WriteText(ch, "\r\n");
}

void Channels::WriteNumberLine(int ch, long n) { WriteLine(ch, NumberText(n)); }

void Channels::Close(int ch) {
  CheckNumber(ch);
  if (!table_[ch]) return;
  std::unique_ptr<Channel> c = std::move(table_[ch]);
  int error = 0;
  if (c->mode != OpenMode::Input) {
    try {
      Flush(*c);
    } catch (const RunError& e) {
      error = e.number();
    }
  }
  if (c->mode == OpenMode::Output) {
    int cut = fs_->disk().Truncate(c->fd, c->written);
    // EINVAL: not a regular file (a device), which emptying leaves alone too.
    if (!error && cut < 0 && cut != -EINVAL) error = ErrorFromErrno(-cut, HostOp::Write);
  }
  int closed = fs_->disk().Close(c->fd);
  if (!error && closed < 0) error = ErrorFromErrno(-closed, HostOp::Close);
  if (error) Raise(error);
}

void Channels::CloseAll() {
  int first = 0;
  for (int ch = 1; ch <= kMaxChannel; ++ch) {
    try {
      Close(ch);
    } catch (const RunError& e) {
      if (!first) first = e.number();
    }
  }
  if (first) Raise(first);
}

void Channels::CloseAllQuietly() noexcept {
  try {
    CloseAll();
  } catch (...) {
  }
}

}  // namespace dirweave
