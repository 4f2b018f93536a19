#include "platform/channels.h"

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
  long size = disk.Seek(fd, 0, From::End);
  if (size < 0) return size;
  *old_size = size;
  // Backwards over the trailing run of Ctrl-Z, CR and LF, remembering its
  // first Ctrl-Z; a Ctrl-Z with anything else after it is left alone.
  long at = size, first_z = -1, offset = size;
  long chunk_from = size;  // the bytes [chunk_from, chunk_from + chunk_len) are in chunk
  long chunk_len = 0;
  bool run_ends = false;
  char chunk[512];
  while (at > 0 && !run_ends) {
    long from = at > static_cast<long>(sizeof chunk) ? at - static_cast<long>(sizeof chunk) : 0;
    long got = disk.Seek(fd, from, From::Start);
    if (got >= 0) got = disk.Read(fd, chunk, static_cast<std::size_t>(at - from));
    if (got < 0) return got;
    offset = from + got;
    chunk_from = from;
    chunk_len = got;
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
  if (before) {
    *before = -1;
    if (pos > 0 && pos - 1 >= chunk_from && pos - 1 < chunk_from + chunk_len) {
      *before = static_cast<unsigned char>(chunk[pos - 1 - chunk_from]);
    } else if (pos > 0) {
      char b;
      long got = disk.Seek(fd, pos - 1, From::Start);
      if (got >= 0) got = disk.Read(fd, &b, 1);
      if (got < 0) return got;
      offset = pos - 1 + got;
      if (got == 1) *before = static_cast<unsigned char>(b);
    }
  }
  if (offset == pos) return pos;
  long moved = disk.Seek(fd, pos, From::Start);
  return moved < 0 ? moved : pos;
}

Channels::~Channels() { CloseAllQuietly(); }

Channels::Channel& Channels::Get(int ch) {
  CheckNumber(ch);
  if (!table_[ch]) Raise(kBadChannel);
  return *table_[ch];
}

bool Channels::IsOpen(int ch) const { return ch >= 1 && ch <= kMaxChannel && table_[ch]; }


DosName Channels::NameToOpen(int ch, std::string_view name, bool writing) const {
  CheckNumber(ch);
  if (name.empty()) Raise(kBadChannel);  // an empty name names no file
  DosName dos;
  try {
    dos = fs_->FullName(name);
  } catch (const RunError& e) {
    RaiseAbout(e, fs_->ShownName(name));  // a broken name is shown as DIR shows it
  }
  std::string full = dos.Text();
  if (table_[ch]) Raise(kAlreadyOpen, full);
  if (writing) {
    for (const auto& other : table_)
      if (other && other->full_name == full) Raise(kAlreadyOpen, full);
  }
  return dos;
}

void Channels::Open(int ch, std::string_view name, OpenMode mode, Links links) {
  DosName dos = NameToOpen(ch, name, mode != OpenMode::Input);
  std::string full = dos.Text();
  // An Output file keeps its old bytes until it is closed and then is cut to
  // what was written: the same file as emptying it at once, without the
  // flush that file systems make when a file with data is cut to nothing.
  OpenFile file;
  bool created = false;
  try {
    file = OpenFile(fs_->disk(), fs_->Open(dos, mode, /*keep_until_close=*/true, links, &created));
  } catch (const RunError& e) {
    RaiseAbout(e, full);
  }
  const int fd = file.fd();
  // Default-initialised: the buffer is not cleared, every open would clear 32 KiB.
  std::unique_ptr<Channel> c(new Channel);
  if (mode != OpenMode::Output) {
    // Append writes from the end of the text; Input reads up to it.
    long size;
    long at = EndOfText(fs_->disk(), fd, &size, nullptr);
    if (mode == OpenMode::Append) c->text_length = at;
    if (at >= 0 && mode == OpenMode::Input) {
      c->text_length = at;
      if (at < size) c->limit = at;
      long start = at == 0 ? 0 : fs_->disk().Seek(fd, 0, From::Start);
      if (start < 0) at = start;
    }
    if (at < 0) {
      file.Close();
      Raise(ErrorFromErrno(static_cast<int>(-at),
                           mode == OpenMode::Input ? HostOp::Read : HostOp::OpenAppend),
            full);
    }
  }
  c->mode = mode;
  c->created = created;
  c->full_name = std::move(full);
  c->file = std::move(file);  // the channel's from here on
  table_[ch] = std::move(c);
}

Channels::Channel& Channels::NewChannel(int ch, const std::string& full_name) {
  // Default-initialised: the buffer is not cleared, every open would clear 32 KiB.
  std::unique_ptr<Channel> c(new Channel);
  c->mode = OpenMode::Output;
  c->full_name = full_name;
  table_[ch] = std::move(c);
  return *table_[ch];
}

namespace {

// What an open without following a link gave: 75 for a link, a FIFO without
// a writer or a directory, the open's error otherwise; and for a descriptor,
// 75 unless it is a plain file (then *size, unless null, gets its length).
int PlainFileOpened(Disk& disk, int fd, const std::string& shown, std::uint64_t* size = nullptr) {
  if (fd == -ELOOP || fd == -ENXIO || fd == -EISDIR) Raise(kAccess, shown);
  if (fd < 0) Raise(ErrorFromErrno(-fd, HostOp::OpenOutput), shown);
  OpenFile file(disk, fd);  // closed on a refusal
  HostStat st;
  if (int looked = disk.FileStat(fd, &st); looked < 0 || !st.is_regular)
    Raise(looked < 0 ? ErrorFromErrno(-looked, HostOp::OpenOutput) : kAccess, shown);
  if (size) *size = st.size;
  return file.Release();
}

// A page as it lies, open for reading to be compared with (never through a
// link, never waiting at a FIFO): its descriptor and length, or -1 when it is
// not there (*found, when given, is then false). 75 for anything but a plain
// file, and the open's error for a page that cannot be read.
int OpenToCompare(Disk& disk, const std::string& path, const std::string& shown, std::uint64_t* size,
                  bool* found = nullptr) {
  *size = 0;
  int fd = disk.Open(path, kOpenRead | kOpenNoFollow | kOpenNoBlock);
  if (fd == -ENOENT) {
    if (found) *found = false;
    return -1;
  }
  return PlainFileOpened(disk, fd, shown, size);
}

// Opens a host file for writing, never through a link and only a plain file;
// *created tells whether it was made.
int OpenHostForWriting(Disk& disk, const std::string& path, const std::string& shown, bool* created) {
  *created = false;
  int fd = disk.Open(path, kOpenWrite | kOpenNoFollow | kOpenNoBlock);
  if (fd == -ENOENT) {
    fd = disk.Open(path, kOpenWrite | kOpenCreate | kOpenExclusive | kOpenNoFollow | kOpenNoBlock);
    *created = fd >= 0;
  }
  return PlainFileOpened(disk, fd, shown);
}

}  // namespace

void Channels::OpenPage(int ch, std::string_view name, std::string_view continues) {
  DosName dos = NameToOpen(ch, name, /*writing=*/true);
  std::string full = dos.Text();
  Disk& disk = fs_->disk();
  OpenFile read;
  std::uint64_t size = 0, start = 0;
  std::string dir, host_name;
  bool found = false;
  try {
    // Looked up as an Output open looks it up, so that it fails here alike.
    if (dos.parts.empty()) {
      fs_->HostDir(dos);  // an unmapped drive is a missing path
      Raise(kAccess);     // the root directory named as a file
    }
    dir = fs_->HostDir(dos.Parent());
    host_name = dos.parts.back();
    // A page carries its upper-case DOS name, which wins over every other
    // that folds to it: it is opened at once, and only a page not there under
    // it is looked for in other letter cases.
    found = true;
    read = OpenFile(disk, OpenToCompare(disk, HostPath(dir, host_name), full, &size, &found));
    if (!found) {
      HostStat st;
      int looked = fs_->FindEntry(dir, dos.parts.back(), &host_name, &st);
      if (looked < 0) Raise(ErrorFromErrno(-looked, HostOp::Write));
      if (looked > 0 && (st.is_dir || (st.ino != 0 && !st.is_regular))) Raise(kAccess);
      found = looked > 0;
      if (found) read = OpenFile(disk, OpenToCompare(disk, HostPath(dir, host_name), full, &size, &found));
      if (!found) host_name = dos.parts.back();  // made as a file is made: under its DOS name
    }
    if (!continues.empty() && found) {
      if (!read) Raise(kAccess);  // a page begun that cannot be read is none to go on with
      long whole;
      long end = EndOfText(disk, read.fd(), &whole, nullptr);
      if (end < 0) Raise(ErrorFromErrno(static_cast<int>(-end), HostOp::OpenAppend));
      start = static_cast<std::uint64_t>(end);
      if (start >= continues.size()) {
        std::string last(continues.size(), '\0');
        long got = disk.ReadAt(read.fd(), last.data(), last.size(), start - continues.size());
        if (got < 0) Raise(ErrorFromErrno(static_cast<int>(-got), HostOp::Read));
        if (last == continues) start -= continues.size();
      }
    }
  } catch (const RunError& e) {
    read.Close();
    RaiseAbout(e, full);
  }
  const DosFs* fs = fs_;
  Channel& c = NewChannel(ch, full);
  c.page = std::make_unique<HeldFile>(disk, std::move(read), size, start,
                                      [fs, dir, host_name, found, full](bool* created) {
    try {
      return fs->OpenLookedUp(dir, host_name, found, created);
    } catch (const RunError& e) {
      RaiseAbout(e, full);
    }
  });
}

void Channels::OpenHostPage(int ch, const std::string& host_path, const std::string& shown) {
  CheckNumber(ch);
  if (table_[ch]) Raise(kAlreadyOpen, shown);
  Disk& disk = fs_->disk();
  std::uint64_t size = 0;
  OpenFile read(disk, OpenToCompare(disk, host_path, shown, &size));
  Channel& c = NewChannel(ch, shown);
  c.page = std::make_unique<HeldFile>(disk, std::move(read), size, 0, [&disk, host_path, shown](bool* created) {
    return OpenHostForWriting(disk, host_path, shown, created);
  });
}

long Channels::TextLength(int ch) { return Get(ch).text_length; }

long Channels::LinesEnd(int ch) {
  Channel& c = Get(ch);
  return c.mode == OpenMode::Input ? c.offset - static_cast<long>(c.len - c.pos) : 0;
}

bool Channels::Fill(Channel& c) {
  if (c.pos < c.len) return true;
  if (c.eof) return false;
  std::size_t want = kChannelBuffer;
  if (c.limit >= 0) want = static_cast<std::size_t>(std::min<long>(c.limit - c.offset, want));
  long got = want ? fs_->disk().Read(c.file.fd(), c.buf, want) : 0;
  if (got < 0) Raise(ErrorFromErrno(static_cast<int>(-got), HostOp::Read), c.full_name);
  c.pos = 0;
  c.len = static_cast<std::size_t>(got);
  c.offset += got;
  if (got == 0) c.eof = true;
  return got > 0;
}

int Channels::Peek(Channel& c) {
  return Fill(c) ? static_cast<unsigned char>(c.buf[c.pos]) : -1;
}

bool Channels::AtEnd(int ch) {
  Channel& c = Get(ch);
  if (c.mode != OpenMode::Input) Raise(kBadMode, c.full_name);
  return Peek(c) < 0;
}

Text Channels::ReadLine(int ch) {
  Text line;
  ReadLine(ch, &line);
  return line;
}

void Channels::ReadLine(int ch, Text* into) {
  Channel& c = Get(ch);
  if (c.mode != OpenMode::Input) Raise(kEndOfFile, c.full_name);
  if (Peek(c) < 0) Raise(kEndOfFile, c.full_name);
  Text& line = *into;
  line.clear();
  for (;;) {
    if (!Fill(c)) break;  // the end of the text ends the line
    // Ordinary bytes are taken in runs up to the next byte that needs a rule.
    const char* from = c.buf + c.pos;
    const char* to = c.buf + c.len;
    const char* special = from;
    while (special != to && *special != '\r' && *special != '\n' && *special != '\0' &&
           *special != kCtrlZ)
      ++special;
    if (line.size() + static_cast<std::size_t>(special - from) > kMaxText) Raise(kTextSpace, c.full_name);
    line.append(from, special);
    c.pos += static_cast<std::size_t>(special - from);
    if (special == to) continue;
    int b = static_cast<unsigned char>(*special);
    ++c.pos;
    // NUL, and a Ctrl-Z before the end of the text, are dropped.
    if (b == 0 || b == kCtrlZ) continue;
    // CR LF, a lone CR and a lone LF each end the line.
    if (b == '\r' && Peek(c) == '\n') ++c.pos;
    break;
  }
}

void Channels::Flush(Channel& c) {
  std::size_t done = 0;
  while (done < c.len) {
    long put = fs_->disk().Write(c.file.fd(), c.buf + done, c.len - done);
    if (put <= 0) {
      // What could not be written is dropped, so that closing the channel
      // afterwards does not fail a second time on the same bytes.
      c.len = 0;
      Raise(put == 0 ? kDiskFull : ErrorFromErrno(static_cast<int>(-put), HostOp::Write),
            c.full_name);
    }
    done += static_cast<std::size_t>(put);
    c.written += put;
  }
  c.len = 0;
}

void Channels::WriteText(int ch, std::string_view text) {
  Channel& c = Get(ch);
  if (c.mode == OpenMode::Input) Raise(kBadMode, c.full_name);
  if (c.page) {
    int added;
    try {
      added = c.page->Add(text);
    } catch (const RunError& e) {
      RaiseAbout(e, c.full_name);
    }
    if (added < 0) Raise(ErrorFromErrno(-added, HostOp::Write), c.full_name);
    return;
  }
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
  if (c.mode == OpenMode::Input || c.page) Raise(kBadMode, c.full_name);
  Flush(c);
}

void Channels::Cut(int ch) {
  Channel& c = Get(ch);
  if (c.mode != OpenMode::Output || c.page) Raise(kBadMode, c.full_name);
  Flush(c);
  int cut = fs_->disk().Truncate(c.file.fd(), c.written);
  if (cut < 0 && cut != -EINVAL) Raise(ErrorFromErrno(-cut, HostOp::Write), c.full_name);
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
  if (c->page) {
    try {
      error = c->page->Finish();
    } catch (const RunError& e) {
      RaiseAbout(e, c->full_name);
    }
    if (error) Raise(ErrorFromErrno(-error, HostOp::Write), c->full_name);
    return;
  }
  if (c->mode != OpenMode::Input) {
    try {
      Flush(*c);
    } catch (const RunError& e) {
      error = e.number();
    }
  }
  if (c->mode == OpenMode::Output && !c->created) {  // a file made by the open has nothing to cut
    int cut = fs_->disk().Truncate(c->file.fd(), c->written);
    // EINVAL: not a regular file (a device), which emptying leaves alone too.
    if (!error && cut < 0 && cut != -EINVAL) error = ErrorFromErrno(-cut, HostOp::Write);
  }
  int closed = c->file.Close();
  if (!error && closed < 0) error = ErrorFromErrno(-closed, HostOp::Close);
  if (error) Raise(error, c->full_name);
}

void Channels::CloseAll() {
  int first = 0;
  std::string file;
  for (int ch = 1; ch <= kMaxChannel; ++ch) {
    if (table_[ch] && table_[ch]->page) {
      table_[ch].reset();  // a page not finished is dropped: it stays as it was
      continue;
    }
    try {
      Close(ch);
    } catch (const RunError& e) {
      if (!first) {
        first = e.number();
        file = e.file();
      }
    }
  }
  if (first) Raise(first, file);
}

void Channels::CloseAllQuietly() noexcept {
  try {
    CloseAll();
  } catch (...) {
  }
}

}  // namespace dirweave
