/*
 * Instantiates the binding code for the service answers. Token data gets decoders but no encoder,
 * in line with its read-only table.
 */
#include "envelope.hpp"
#include "service_tables.hpp"

QM_BINDING_DECODABLE(qm::api::CreateTokenResponseData);
QM_API_ENVELOPED(qm::api::CreateTokenResponseData);
QM_BINDING_DECODABLE(qm::api::AppConfig);
QM_BINDING_ENCODABLE(qm::api::AppConfig);
QM_API_ENVELOPED(qm::api::AppConfig);
QM_BINDING_DECODABLE(qm::api::ServiceInformation);
QM_BINDING_ENCODABLE(qm::api::ServiceInformation);
QM_API_ENVELOPED(qm::api::ServiceInformation);
QM_BINDING_DECODABLE(qm::api::DeleteSuccess);
QM_BINDING_ENCODABLE(qm::api::DeleteSuccess);
