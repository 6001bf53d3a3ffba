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

/* An opaque SoundFont synthesiser, owned by the caller and used by one thread
 * at a time. Every qv_synth_ function accepts a null handle and then does
 * nothing. */
typedef struct QvSynth QvSynth;

/* Creates a synthesiser with the default configuration, loads the SoundFont
 * and sets the reverb and chorus sends of all channels. On failure returns
 * null and, when `error` is not null, stores a message through it (released
 * with qv_free_string). */
QV_EXPORT QvSynth* qv_synth_create(unsigned int sample_rate, const char* soundfont_path, char** error);
QV_EXPORT void qv_synth_destroy(QvSynth* synth);
QV_EXPORT void qv_synth_note_on(QvSynth* synth, int channel, int key, int velocity);
QV_EXPORT void qv_synth_note_off(QvSynth* synth, int channel, int key);
QV_EXPORT void qv_synth_program_change(QvSynth* synth, int channel, int program);
QV_EXPORT void qv_synth_control_change(QvSynth* synth, int channel, int controller, int value);
/* Channel -1 means every channel. */
QV_EXPORT void qv_synth_all_notes_off(QvSynth* synth, int channel);
/* Renders `frames` frames into two separate buffers, each with room for them. */
QV_EXPORT void qv_synth_render(QvSynth* synth, unsigned int frames, float* left, float* right);

#ifdef __cplusplus
}
#endif

#endif /* HARMONY_FFI_H */
