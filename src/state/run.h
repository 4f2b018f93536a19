// What one run owns: its services, its settings and its record. Phases take
// the three apart, the settings constant once settled.
#pragma once

#include "state/run_record.h"
#include "state/services.h"
#include "state/settings.h"

namespace dirweave {

struct Run {
  explicit Run(const Host& host) : services(host) {}
  /// The locks the record still holds go with the run.
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  Services services;
  Settings settings;
  RunRecord record;
};

}  // namespace dirweave
