/* A client of the installed Brindle library, built with pkg-config --cflags --libs brindle or
 * with find_package(Brindle). With no servers the call only loads the fixed description file:
 * it prints "Success" when that file is usable and an empty line when it is not. */
#include <brindle.h>
#include <stdio.h>

int main(void) {
    char* result = brindle_process_xml_objects(NULL, 0, "nobody", "");
    if (result == NULL) {
        return 1;
    }
    printf("%s\n", result);
    brindle_free(result);
    return 0;
}
