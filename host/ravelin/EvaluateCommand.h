#pragma once
// `ravelin evaluate`: which blacklists catch the spam and spare the ham of a
// labelled set of mail, measured with the real plug-in.
#include <string>
#include <vector>

namespace ravelin {

// Parses the arguments after "evaluate" and runs it; the exit status (0 done,
// 1 some messages could not be read, 2 wrong usage or nothing to evaluate).
int Evaluate(const std::vector<std::string>& args, const std::string& defaultHome);

}  // namespace ravelin
