/* The bare libyaml parse that kiv's YAML reader builds on: the whole file
 * read into memory, then yaml_parser_parse until the stream ends, each
 * event deleted at once. Exits 1 if libyaml rejects the file. */
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <yaml.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: yaml_events FILE\n");
        return 2;
    }
    FILE* f = fopen(argv[1], "rb");
    struct stat st;
    if (!f || fstat(fileno(f), &st) != 0) {
        perror(argv[1]);
        return 2;
    }
    const size_t size = (size_t)st.st_size;
    unsigned char* buf = malloc(size + 1);
    if (fread(buf, 1, size, f) != size) {
        perror(argv[1]);
        return 2;
    }
    fclose(f);

    yaml_parser_t parser;
    yaml_parser_initialize(&parser);
    yaml_parser_set_input_string(&parser, buf, size);
    int done = 0;
    while (!done) {
        yaml_event_t event;
        if (!yaml_parser_parse(&parser, &event)) {
            fprintf(stderr, "%s: %s\n", argv[1], parser.problem ? parser.problem : "error");
            return 1;
        }
        done = event.type == YAML_STREAM_END_EVENT;
        yaml_event_delete(&event);
    }
    yaml_parser_delete(&parser);
    free(buf);
    return 0;
}
