/* The least a program can do for the default run, to time the program against: three
   prompts, three numbers read, 2228 bytes written to torusdata.txt. Linked statically. */
#include <stdio.h>
#include <string.h>

int main(void)
{
    int tube = 24, ring = 24;
    double radius = 5.0;
    char text[2228];
    fputs("tube? ", stdout);
    if (scanf("%d", &tube) != 1)
        return 1;
    fputs("ring? ", stdout);
    if (scanf("%d", &ring) != 1)
        return 1;
    fputs("radius? ", stdout);
    if (scanf("%lf", &radius) != 1)
        return 1;
    memset(text, ' ', sizeof text);
    text[0] = (char)('0' + (tube + ring + (int)radius) % 10);
    FILE* file = fopen("torusdata.txt", "wb");
    if (!file)
        return 1;
    fwrite(text, 1, sizeof text, file);
    return fclose(file) != 0;
}
