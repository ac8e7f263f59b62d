/*
 * Requests the JSON forms of the service records: the token response has no encoder, and
 * DeleteSuccess no envelope, since its own table has a data key.
 */
#include "records/service_tables.hpp"

QM_API_DECODABLE(qm::api::CreateTokenResponseData);
QM_API_ENVELOPED(qm::api::CreateTokenResponseData);
QM_API_DECODABLE(qm::api::AppConfig);
QM_API_ENCODABLE(qm::api::AppConfig);
QM_API_ENVELOPED(qm::api::AppConfig);
QM_API_DECODABLE(qm::api::ServiceInformation);
QM_API_ENCODABLE(qm::api::ServiceInformation);
QM_API_ENVELOPED(qm::api::ServiceInformation);
QM_API_DECODABLE(qm::api::DeleteSuccess);
QM_API_ENCODABLE(qm::api::DeleteSuccess);
