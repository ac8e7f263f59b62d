/*
 * Binds two record types to JSON by pairing member pointers with key names in a table per type. A
 * required field has to be present in the input, while a defaulted one may be left out. The tables
 * stand ahead of the macros because a specialization has to be declared before its first use.
 */
#include <quillmarsh/api-client/records/helix_records.hpp>

#include "records/binder.hpp"

namespace qm::api {

template <>
struct Table<HelixUser> {
    static constexpr std::string_view name = "struct HelixUser";
    static constexpr std::array fields = {
        required<&HelixUser::id>("id"),
        defaulted<&HelixUser::login>("login"),
        required<&HelixUser::display_name>("display_name"),
        defaulted<&HelixUser::broadcaster_type>("broadcaster_type"),
        defaulted<&HelixUser::profile_image_url>("profile_image_url"),
    };
};

template <>
struct Table<UserExtension> {
    static constexpr std::string_view name = "struct UserExtension";
    static constexpr std::array fields = {
        required<&UserExtension::id>("id"),
        required<&UserExtension::version>("version"),
        defaulted<&UserExtension::name>("name"),
        defaulted<&UserExtension::can_activate>("can_activate"),
        defaulted<&UserExtension::type>("type"),
    };
};

}  // namespace qm::api

QM_API_DECODABLE(qm::api::HelixUser);
QM_API_ENCODABLE(qm::api::HelixUser);
// Lists are requested for decoding only; single records go both ways.
QM_API_DECODABLE(std::vector<qm::api::HelixUser>);
QM_API_DECODABLE(qm::api::UserExtension);
QM_API_ENCODABLE(qm::api::UserExtension);
QM_API_DECODABLE(std::vector<qm::api::UserExtension>);
