// project_settings.cpp: the defaults of a new project.
#include "core/project_settings.h"

void DefaultSettings(ProjectSettings* ps) {
    *ps = ProjectSettings{};
    ps->play[0] = "play.txt";
    ps->rec[0] = "record.txt";
    ps->busGain.fill(1.0f);
}
