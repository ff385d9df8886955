// Routes: short lists of 1-based slot numbers that address a cell inside an object blob.
// A route is one heap block (16-bit capacity, 16-bit length, the indexes, a 0 terminator, spare
// places); the value callers hold is the address of the first index, so a route reads as a
// zero-terminated array of 32-bit integers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace qx {

// Route indexes may sit at any address (a route read out of a cell inside a packed blob), so the
// element type is declared with byte alignment.
typedef int32_t TRouteIndex __attribute__((aligned(1)));
using PRoute = TRouteIndex*;

constexpr int kMaxRouteLen = 65535;

// The next capacity after n: n + n div 4 above 64, n + 4 below 9, n + 16 from 9 to 64.
// Shared with record arrays.
int GrowCapacity(int n);

PRoute RouteAlloc(int capacity);
PRoute MakeRoute(std::initializer_list<int32_t> indexes);
PRoute MakeRoute(const int32_t* indexes, int count);
PRoute RouteCopy(const PRoute route);          // capacity = length; nil gives nil
void RouteFree(PRoute& route);
int RouteLen(const PRoute route);              // nil gives 0
int RouteCapacity(const PRoute route);         // nil gives 0
void RouteReserve(PRoute& route, int needed);  // may move the route
PRoute RouteSetLen(PRoute route, int len);     // nil gives a new route; returns the (moved) route
void RouteAdd(PRoute& route, int32_t index);
void RouteAppend(PRoute& route, const PRoute route2);
int RouteCut(PRoute route, int n);
void RouteSetLast(PRoute route, int32_t index);
int32_t RouteLast(const PRoute route);
void RouteToStr(const PRoute route, std::string& text);
std::string RouteToStr(const PRoute route);
inline std::string RouteToText(const PRoute route) { return RouteToStr(route); }
bool RouteEqual(const PRoute a, const PRoute b);
bool RouteIsPrefix(const PRoute prefix, const PRoute route);
int RouteMemSize(const PRoute route);  // (length + 2) * 4; nil gives 0
PRoute RouteTail(const PRoute route, int from);

// The shared empty route: the default base route of makers. Never freed or changed.
PRoute EmptyRoute();

}  // namespace qx
