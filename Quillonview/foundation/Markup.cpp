#include "Quillonview/foundation/Markup.h"
