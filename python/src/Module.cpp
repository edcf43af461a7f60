#include "Bindings.h"
#include "Pickling.h"

PYBIND11_MODULE(_core, module) {
    module.doc() = "The compiled part of orbitview; import orbitview instead.";
    orbitview::python::bindGeometry(module);
    orbitview::python::bindCamera(module);
    orbitview::python::bindDistortion(module);
    orbitview::python::bindPickling(module);
    module.attr("__version__") = ORBITVIEW_VERSION;
}
