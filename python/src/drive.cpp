// neurons.drive: the driving environments, bound when the environment library is built.
#include "common.h"

namespace neurons_python {

void bind_drive(py::module_ &m) {
  m.attr("available") = false;
}

}  // namespace neurons_python
