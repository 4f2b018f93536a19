/*
 * Turns a run-time error number into an exception and, for reporting, into its CP437 message.
 * Raise starts a failure, RaiseAbout throws it again with a file name added, and ErrorMessage
 * looks the number up in a fixed table.
 */
#include "text/errors.h"

namespace dirweave {

// what() carries just the number, as in "run-time error 53"; the file is held apart.
RunError::RunError(int number, std::string file)
    : std::runtime_error("run-time error " + std::to_string(number)),
      number_(number),
      file_(std::move(file)) {}

void Raise(int number, const std::string& file) { throw RunError(number, file); }

// A name already in e wins, so the file named first survives further calls.
void RaiseAbout(const RunError& e, const std::string& file) {
  throw RunError(e.number(), e.file().empty() ? file : e.file());
}

namespace {

// Every number a run can report, with the message that stands for it.
struct ErrorEntry {
  int number;
  const char* message;
};

// \x85 is a-grave in CP437. The space after it ends the escape, which would otherwise take in a
// following hex digit such as the a of "aperto".
constexpr ErrorEntry kErrorTable[] = {
    {kIllegalArgument, "Chiamata di funzione non lecita"},
    {kOutOfMemory, "Memoria esaurita"},
    {kTextSpace, "Spazio stringhe esaurito"},
    {kBadChannel, "Nome o numero di file errato"},
    {kFileNotFound, "File non trovato"},
    {kBadMode, "Errata modalit\x85 di accesso al file"},
    {kAlreadyOpen, "File gi\x85 aperto"},
    {kDeviceIo, "Errore di I/O su periferica"},
    {kDiskFull, "Disco pieno"},
    {kEndOfFile, "Input oltre la fine del file"},
    {kBadName, "Nome del file errato"},
    {kTooManyFiles, "Troppi file"},
    {kDeviceUnavailable, "Periferica non disponibile"},
    {kPermission, "Permesso negato"},
    {71, "Disco non pronto"},              // device faults the host never raises,
    {72, "Errore di supporto del disco"},  // kept for the number's message
    {kAccess, "Errore di accesso al percorso di ricerca del file"},
    {kPathNotFound, "Percorso di ricerca non trovato"},
};

}  // namespace

std::string ErrorMessage(int number) {
  for (const ErrorEntry& e : kErrorTable)
    if (e.number == number) return e.message;
  // A number outside the table, such as 99, ends here.
  return "Errore non visualizzabile";
}

}  // namespace dirweave
