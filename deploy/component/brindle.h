#pragma once

/* The plain C entry point of the Brindle component, for clients without COM. It runs the same
 * deployment as GenerateObjects.ProcessXMLObjects. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Deploys the object description file to `count` servers in order, logging in with `user` and
 * `password` on each. Returns a new UTF-8 text that the caller frees with brindle_free:
 * "Success", "" when the description file is unusable, or the first failure's description.
 * NULL only when memory runs out. A NULL `user` or `password` is a failure when the first
 * server is reached. */
char* brindle_process_xml_objects(const char* const* servers, size_t count, const char* user,
                                  const char* password);

/* Frees a result of brindle_process_xml_objects; NULL is allowed. */
void brindle_free(char* result);

#ifdef __cplusplus
}
#endif
