/*
 * Defines the _core extension module: geometry, cameras and lenses are bound first, the format,
 * fit and adjust bindings only when ORBITVIEW_PYTHON_FORMATS is defined, and pickling after the
 * classes it has to cover.
 */
#include "Bindings.h"
#include "support/Pickling.h"

PYBIND11_MODULE(_core, module) {
    module.doc() = "The compiled part of orbitview; import orbitview instead.";
    orbitview::python::bindGeometry(module);
    orbitview::python::bindCamera(module);
    orbitview::python::bindLenses(module);
#ifdef ORBITVIEW_PYTHON_FORMATS
    orbitview::python::bindFormats(module);
    orbitview::python::bindModelUndistort(module);
    orbitview::python::bindFit(module);
    orbitview::python::bindAdjust(module);
#endif
    orbitview::python::bindRaster(module);
    orbitview::python::bindUndistort(module);
    orbitview::python::bindPickling(module);
    module.attr("__version__") = ORBITVIEW_VERSION;
}
