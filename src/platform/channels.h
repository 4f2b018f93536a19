// Numbered file channels (1-255): text files read and written line by line
// through buffers, with the rules for line ends and Ctrl-Z of DOS and Linux text.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dosfs.h"
#include "platform/held_file.h"
#include "text/text.h"

namespace dirweave {

inline constexpr int kMaxChannel = 255;
/// The buffer of each open channel. Nothing depends on its size: a file is
/// complete when its channel is closed or written through, and no command
/// ever runs on a file that is open for writing.
inline constexpr std::size_t kChannelBuffer = 32768;

/// Where text appended to an open file goes, the descriptor left there: over a
/// trailing Ctrl-Z (one followed by nothing but Ctrl-Z, CR and LF bytes to the
/// end of the file, a DOS end-of-text mark), otherwise the end. A Ctrl-Z with
/// anything else after it ends someone's text that more text follows, and is
/// never written over. *size gets the file's length, *before (unless null)
/// the byte before that position (-1 at the start of the file). Returns the
/// position, or minus errno.
long EndOfText(Disk& disk, int fd, long* size, int* before);

/// The channel table of a run. Every failure raises RunError.
class Channels {
 public:
  explicit Channels(const DosFs& fs) : fs_(&fs) {}
  ~Channels();
  Channels(const Channels&) = delete;
  Channels& operator=(const Channels&) = delete;

  /// Opens channel ch on a file. 52 for a bad number or an empty name, 64 for a
  /// broken name, 55 when the channel is open or (for Output and Append) the
  /// file is open on any channel; then the host errors. Append writes from
  /// EndOfText. An Input open follows a symbolic link unless told not to.
  void Open(int ch, std::string_view name, OpenMode mode, Links links = Links::Follow);
  /// Opens channel ch for a page: a file written whole when the channel is
  /// closed, and only where its bytes differ from the file's (see HeldFile;
  /// one that comes out the same is never opened for writing). The name is
  /// looked up now, and fails now as an Output open would: a broken name, a
  /// missing directory, and a directory, link, FIFO or device standing under
  /// it. With continues, the new bytes go where the file's text ends, over
  /// continues when the text ends with it (a page begun by an earlier block,
  /// and its tail). CloseAll drops a page still open: a page cut short by an
  /// error stays as it was.
  void OpenPage(int ch, std::string_view name, std::string_view continues = {});
  /// The same on a host file that no DOS name can give (a page in a folder
  /// of long names), never through a symbolic link and only on a plain file
  /// (75 otherwise); shown names it in a failure's "File:".
  void OpenHostPage(int ch, const std::string& host_path, const std::string& shown);
  /// True when no line is left: the end of the file, or of its text (a
  /// trailing Ctrl-Z, see EndOfText). 52 when closed, 54 for a channel open
  /// for writing.
  bool AtEnd(int ch);
  /// The bytes of an Input channel's text (up to a trailing Ctrl-Z), as the
  /// file held them when it was opened: room to make for what it holds. For
  /// an Append channel, where its writing began.
  long TextLength(int ch);
  /// The bytes of an Input channel's file read as lines so far.
  long LinesEnd(int ch);
  /// The next line without its line end: CR LF, a lone CR and a lone LF each
  /// end one line (files typed on the host end lines with LF). NUL, and any
  /// Ctrl-Z before the end of the text, are dropped: a Ctrl-Z typed into a
  /// description must not end the list. 62 with nothing left or on a channel
  /// open for writing; 14 for a line over 32767.
  Text ReadLine(int ch);
  /// The same, into *line, reusing its storage (the hot loops read a line per
  /// row).
  void ReadLine(int ch, Text* line);
  /// The bytes, nothing after them. 54 on an Input channel.
  void WriteText(int ch, std::string_view text);
  /// The bytes, then CR LF.
  void WriteLine(int ch, std::string_view text);
  /// NumberText(n), then CR LF.
  void WriteNumberLine(int ch, long n);
  /// Writes out what an Output or Append channel holds, leaving it open.
  void WriteThrough(int ch);
  /// Cuts the file of an Output channel to what was written so far, at once
  /// rather than when it is closed: a kill meanwhile must not leave the new
  /// bytes followed by the rest of the old ones.
  void Cut(int ch);
  /// Writes out what the channel holds and closes it; nothing if not open.
  void Close(int ch);
  /// Closes every open channel (a page's is dropped, see OpenPage); the
  /// first failure is raised after all closed.
  void CloseAll();
  /// Closes every channel, ignoring failures (the end of a failed program).
  void CloseAllQuietly() noexcept;
  bool IsOpen(int ch) const;

 private:
  struct Channel {
    OpenMode mode = OpenMode::Input;
    std::string full_name;
    OpenFile file;  // none for a page, which its HeldFile writes
    char buf[kChannelBuffer];
    std::size_t pos = 0;  // next unread byte (input)
    std::size_t len = 0;  // bytes in buf
    bool eof = false;     // input: the host file has no more bytes
    long limit = -1;      // input: where the text ends (a trailing Ctrl-Z), -1 at the end
    long offset = 0;      // input: bytes read from the file so far
    long written = 0;     // output: bytes written out so far
    bool created = false;  // the open made the file
    long text_length = 0;  // input: the text's bytes when opened; append: where writing began
    std::unique_ptr<HeldFile> page;  // a page: written when it is closed
  };

  Channel& Get(int ch);
  Channel& NewChannel(int ch, const std::string& full_name);
  // A name's full DOS name for an open on channel ch: 52, 64, and 55 when the
  // channel is open or (writing) the file is open on any channel.
  DosName NameToOpen(int ch, std::string_view name, bool writing) const;
  bool Fill(Channel& c);    // input: true when a byte is available
  int Peek(Channel& c);     // next byte, or -1 at end of file
  void Flush(Channel& c);

  const DosFs* fs_;
  std::array<std::unique_ptr<Channel>, kMaxChannel + 1> table_{};
};

}  // namespace dirweave
