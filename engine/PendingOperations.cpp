// TEMPORARY: stand-ins for the filter operations that the scanning code
// (header and body checks) and the configuration dialog define. Each owner
// deletes its functions from here when it adds its own definition; the file
// goes when it is empty.
#include "engine/Sconce.h"

namespace engine {

bool TRavelin::CheckHeaderLine(int32_t, const torvane::HeaderRecord&, double&, std::string&) { return false; }

bool TRavelin::HeadersDone(int32_t, double&, std::string&) { return false; }

int32_t TRavelin::CheckBody(int32_t, const std::string&, double&) { return frame::kNotSpam; }

void TRavelin::Configure(intptr_t) {}

}  // namespace engine
