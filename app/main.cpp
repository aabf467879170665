// Quillbrook: the desktop program.
#include <memory>

#include "a11y/a11y_controller.h"
#include "app/entry.h"

int main(int argc, char** argv) {
    quillbrook::start_up(argc > 0 ? argv[0] : nullptr);
    quillbrook::MainOptions options;
    options.parts.a11y = [](quillbrook::GameController& controller) {
        return std::make_unique<quillbrook::A11yController>(controller);
    };
    return quillbrook::run_entry_guard(argc, argv, options);
}
