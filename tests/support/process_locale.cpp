// The tests run under the process locale the environment names, as the
// window does (GTK sets it from LANG at start): CTest gives fr_FR.UTF-8, the
// users' own, so a number read or written through the C library's locale
// shows up as a failure here.
#include <clocale>

namespace {
const bool kLocaleSet = std::setlocale(LC_ALL, "") != nullptr;
}  // namespace
