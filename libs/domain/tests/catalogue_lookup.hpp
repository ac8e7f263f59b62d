#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include <quillmarsh/domain/effect_id.hpp>
#include <quillmarsh/domain/param_spec.hpp>

// The parameter named `key` in the list of `kind`; throws so that a typo fails the test loudly.
inline const qm::domain::ParamSpec& spec_of(qm::domain::EffectId::Kind kind, std::string_view key) {
    for (const qm::domain::ParamSpec& spec : qm::domain::EffectId(kind).param_specs()) {
        if (spec.key == key) {
            return spec;
        }
    }
    throw std::invalid_argument("no parameter " + std::string(key));
}

inline const std::string kNbsp = "\u00A0";
