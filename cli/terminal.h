// Whether kiwel writes its progress to a terminal (a bar) or to a file or pipe (a line per tenth).
#pragma once

bool stderr_is_terminal();
