// The compiled part of `import zymodel`; the package's __init__.py re-exports
// it and the stub documents it.
#include "binding.h"

PYBIND11_MODULE(_zymodel, m) {
    m.doc() = "MD3 models, players and the content kit as numpy arrays";
    // Static because the translator lambda captures nothing and still uses `error` on each later
    // call.
    static pybind11::exception<zypy::Error> error(m, "Error", PyExc_ValueError);
    pybind11::register_exception_translator([](std::exception_ptr p) {
        // Rethrowing recovers the exception's type; one that no catch below matches leaves the
        // lambda, and pybind11 offers it to the other registered translators.
        try {
            if (p) std::rethrow_exception(p);
        } catch (const zypy::Error& e) {
            PyErr_SetString(error.ptr(), zypy::Printable(e.what()).c_str());
        } catch (const zypy::NotFound& e) {
            PyErr_SetString(PyExc_FileNotFoundError, zypy::Printable(e.what()).c_str());
        } catch (const zypy::WriteError& e) {
            PyErr_SetString(PyExc_OSError, zypy::Printable(e.what()).c_str());
        }
    });
    zypy::RegisterRuntime(m);
    zypy::RegisterModel(m);
    zypy::RegisterPlayer(m);
}
