#pragma once

#include <optional>
#include <string>

#include <quillmarsh/ui/core/shell.hpp>

namespace qm::ui {

// The system clipboard through Qt.
class QtClipboard final : public Clipboard {
  public:
    std::optional<std::string> read() override;
    void write(std::string text) override;
};

}  // namespace qm::ui
