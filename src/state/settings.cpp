#include "state/settings.h"

#include "text/errors.h"

namespace dirweave {

const Text& Value(const Derived& d) {
  if (d.error) Raise(d.error);
  return d.value;
}

}  // namespace dirweave
