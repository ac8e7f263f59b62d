/*
 * Binds Twitch users, extensions, their data wrappers, error bodies and token validation answers
 * to JSON. The tables are defined in this cpp and not in a header, so the instantiations that need
 * them stand at the end, after the last table. Keys that an answer must have are required; the
 * others fall back to a default or stay empty.
 */
#include <quillmarsh/api-records/helix_records.hpp>
#include <quillmarsh/json/record_binder.hpp>

namespace qm::binding {

template <>
struct Table<api::HelixUser> {
    static constexpr std::string_view name = "struct HelixUser";
    // The keys are in snake case, unlike displayName in the cached TwitchProfile table, so the two
    // records cannot share entries. Without id or display_name there is no user; the other three
    // keys may be missing.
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
    // Only id and version are needed to read an extension; a missing name, can_activate or type
    // leaves that member at its default.
    static constexpr std::array fields = {
        required<&api::UserExtension::id>("id"),
        required<&api::UserExtension::version>("version"),
        defaulted<&api::UserExtension::name>("name"),
        defaulted<&api::UserExtension::can_activate>("can_activate"),
        defaulted<&api::UserExtension::type>("type"),
    };
};

// One template serves lists of users and lists of extensions. A body without data is an error and
// not an empty list.
template <class T>
struct Table<api::DataList<T>> {
    static constexpr std::string_view name = "struct DataList";
    static constexpr std::array fields = {
        required<&api::DataList<T>::data>("data"),
    };
};

template <>
struct Table<api::DataObject> {
    static constexpr std::string_view name = "struct DataObject";
    static constexpr std::array fields = {
        required<&api::DataObject::data>("data"),
    };
};

// Error texts call this record "struct ErrorBody", which differs from the type's name.
template <>
struct Table<api::TwitchErrorBody> {
    static constexpr std::string_view name = "struct ErrorBody";
    static constexpr bool read_only = true;
    // A body that has no message still decodes, with the member left empty, so a caller must test
    // it before use.
    static constexpr std::array fields = {
        optional<&api::TwitchErrorBody::message>("message", Written::WhenPresent),
    };
};

template <>
struct Table<api::TokenValidation> {
    static constexpr std::string_view name = "struct Validation";
    static constexpr bool read_only = true;
    // client_id alone is enough: {"client_id":"a"} decodes with login, scopes and user_id empty
    // and expires_in at its default.
    static constexpr std::array fields = {
        required<&api::TokenValidation::client_id>("client_id"),
        optional<&api::TokenValidation::login>("login", Written::WhenPresent),
        optional<&api::TokenValidation::scopes>("scopes", Written::WhenPresent),
        optional<&api::TokenValidation::user_id>("user_id", Written::WhenPresent),
        defaulted<&api::TokenValidation::expires_in>("expires_in"),
    };
};

}  // namespace qm::binding

QM_BINDING_DECODABLE(qm::api::HelixUser);
QM_BINDING_ENCODABLE(qm::api::HelixUser);
// A bare array of users can be decoded too, apart from the form wrapped in DataList. Encoders are
// requested only for the single user and the single extension.
QM_BINDING_DECODABLE(std::vector<qm::api::HelixUser>);
QM_BINDING_DECODABLE(qm::api::UserExtension);
QM_BINDING_ENCODABLE(qm::api::UserExtension);
QM_BINDING_DECODABLE(std::vector<qm::api::UserExtension>);
QM_BINDING_DECODABLE(qm::api::DataList<qm::api::HelixUser>);
QM_BINDING_DECODABLE(qm::api::DataList<qm::api::UserExtension>);
QM_BINDING_DECODABLE(qm::api::DataObject);
QM_BINDING_DECODABLE(qm::api::TwitchErrorBody);
QM_BINDING_DECODABLE(qm::api::TokenValidation);
