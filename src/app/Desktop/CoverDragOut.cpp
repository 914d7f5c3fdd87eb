#include "app/Desktop/CoverDragOut.h"

namespace tolvin {

CoverDragOut& CoverDragOut::shared() {
    static CoverDragOut instance;
    return instance;
}

}  // namespace tolvin
