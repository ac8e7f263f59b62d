#include <quillmarsh/api-records/helix_records.hpp>
#include <quillmarsh/json/record_binder.hpp>

namespace qm::binding {

template <>
struct Table<api::HelixUser> {
    static constexpr std::string_view name = "struct HelixUser";
    static constexpr std::array fields = {
        required<&api::HelixUser::id>("id"),
        defaulted<&api::HelixUser::login>("login"),
        required<&api::HelixUser::display_name>("display_name"),
        defaulted<&api::HelixUser::broadcaster_type>("broadcaster_type"),
        defaulted<&api::HelixUser::profile_image_url>("profile_image_url"),
    };
};

template <>
struct Table<api::UserExtension> {
    static constexpr std::string_view name = "struct UserExtension";
    static constexpr std::array fields = {
        required<&api::UserExtension::id>("id"),
        required<&api::UserExtension::version>("version"),
        defaulted<&api::UserExtension::name>("name"),
        defaulted<&api::UserExtension::can_activate>("can_activate"),
        defaulted<&api::UserExtension::type>("type"),
    };
};

}  // namespace qm::binding

QM_BINDING_DECODABLE(qm::api::HelixUser);
QM_BINDING_ENCODABLE(qm::api::HelixUser);
QM_BINDING_DECODABLE(std::vector<qm::api::HelixUser>);
QM_BINDING_DECODABLE(qm::api::UserExtension);
QM_BINDING_ENCODABLE(qm::api::UserExtension);
QM_BINDING_DECODABLE(std::vector<qm::api::UserExtension>);
