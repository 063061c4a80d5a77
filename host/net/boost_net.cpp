// Boost.Asio and Boost.Beast compiled once, for every file that uses them:
// the build defines their SEPARATE_COMPILATION macros, so elsewhere their
// headers declare and this file defines.
#include <utility>  // Boost 1.74's coroutine header uses std::exchange without including it

#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
