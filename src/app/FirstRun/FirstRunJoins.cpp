#include "app/FirstRun/FirstRunJoins.h"

namespace tolvin {

FirstRunJoins& FirstRunJoins::shared() {
    static FirstRunJoins joins;
    return joins;
}

}  // namespace tolvin
