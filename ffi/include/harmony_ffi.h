/* The engine library's C interface. Texts cross it as NUL-terminated UTF-8;
 * every text it returns is allocated by the library and released by the
 * caller with qv_free_string. Failures come back as a JSON object whose only
 * key is "error"; nothing crosses the interface as an exception. */
#ifndef HARMONY_FFI_H
#define HARMONY_FFI_H

#ifdef __cplusplus
extern "C" {
#endif

#define QV_EXPORT __attribute__((visibility("default")))

/* Runs one generation request (a PlanPipelineRequest as JSON); returns the
 * PlanGenerateResponse as JSON, or an error object. */
QV_EXPORT char* qv_plan_generate(const char* request);

/* Runs one notation request; returns the notation reply, or an error object. */
QV_EXPORT char* qv_notation(const char* request);

/* The engine library's version, "0.1.0". */
QV_EXPORT char* qv_engine_version(void);

/* The user's real home folder (outside an application sandbox container), or
 * the empty text. */
QV_EXPORT char* qv_user_home(void);

/* Releases a text returned by this library; null is ignored. */
QV_EXPORT void qv_free_string(char* text);

#ifdef __cplusplus
}
#endif

#endif /* HARMONY_FFI_H */
