#pragma once

class QTableView;

namespace linkcaster::ui {

class ResultModel;

// Makes `list` show `model` as the list control lv1 stands for: a grid, whole rows selected one
// at a time, the first cell edited in place, fixed row heights, each column at its width, and
// the selection shown only while the list has the focus.
void setUpResultList(QTableView* list, ResultModel* model);

}  // namespace linkcaster::ui
