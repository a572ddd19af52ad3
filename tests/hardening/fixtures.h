// fixtures.h: a set of representative movies for the hardening tests, the
// fuzz target's seeds and its replay test.
//
// Each fixture is a plain (FWS) movie built with the SWF writer; the tests
// derive the compressed form themselves. Together they reach every tag the
// filter handles, in the layouts authoring tools produce and in a few that
// they never do. No test framework is needed here, so the fuzz build (which
// has no tests) can share the list.
#pragma once

#include <string>
#include <vector>

#include "kxtest/swf_writer.h"

namespace kxhard {

using kxhost::swf::Bytes;

struct Fixture {
  std::string name;
  Bytes movie;  // FWS
};

// About twenty movies, the same on every call.
const std::vector<Fixture>& Fixtures();

// The fixture of that name; aborts when there is none.
const Bytes& FixtureMovie(const std::string& name);

}  // namespace kxhard
