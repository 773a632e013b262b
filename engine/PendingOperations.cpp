// TEMPORARY: stand-ins for the filter operations that the scanning code
// (header and body checks) and the configuration dialog define. Each owner
// deletes its functions from here when it adds its own definition; the file
// goes when it is empty.
#include "engine/Sconce.h"

namespace engine {

}  // namespace engine
