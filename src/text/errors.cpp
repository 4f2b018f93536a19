#include "text/errors.h"

namespace dirweave {

RunError::RunError(int number, std::string file)
    : std::runtime_error("run-time error " + std::to_string(number)),
      number_(number),
      file_(std::move(file)) {}

void Raise(int number, const std::string& file) { throw RunError(number, file); }

void RaiseAbout(const RunError& e, const std::string& file) {
  throw RunError(e.number(), e.file().empty() ? file : e.file());
}

std::string ErrorMessage(int number) {
  switch (number) {
    case 5: return "Chiamata di funzione non lecita";
    case 7: return "Memoria esaurita";
    case 14: return "Spazio stringhe esaurito";
    case 52: return "Nome o numero di file errato";
    case 53: return "File non trovato";
    case 54: return "Errata modalit\x85 di accesso al file";
    case 55: return "File gi\x85 aperto";
    case 57: return "Errore di I/O su periferica";
    case 61: return "Disco pieno";
    case 62: return "Input oltre la fine del file";
    case 64: return "Nome del file errato";
    case 67: return "Troppi file";
    case 68: return "Periferica non disponibile";
    case 70: return "Permesso negato";
    case 71: return "Disco non pronto";
    case 72: return "Errore di supporto del disco";
    case 75: return "Errore di accesso al percorso di ricerca del file";
    case 76: return "Percorso di ricerca non trovato";
    default: return "Errore non visualizzabile";
  }
}

}  // namespace dirweave
