// The HTML report's table: sorting by a column title, the filter box and the view drop-down.
// Embedded into the report at build time. Everything it needs comes from the JSON block
// written with the report; the program computes which views include a row and the sort keys,
// so the page applies them and never re-derives a rule. Text reaches the page only through
// textContent, never as markup.
(function () {
  "use strict";

  var dataBlock = document.getElementById("pivra-data");
  var table = document.getElementById("apps");
  if (!dataBlock || !table) {
    return;
  }
  var data = JSON.parse(dataBlock.textContent);
  var body = table.tBodies[0];
  var rows = Array.prototype.slice.call(body.rows);
  var records = data.rows;
  if (rows.length !== records.length) {
    return;
  }

  // The row order in the page, as indices into `records`.
  var order = [];
  for (var i = 0; i < rows.length; i++) {
    order.push(i);
  }

  var filterBox = document.getElementById("filter");
  var viewSelect = document.getElementById("view");
  var shownText = document.getElementById("shown");
  var headers = Array.prototype.slice.call(table.tHead.rows[0].cells);
  var sortedColumn = -1;
  var ascending = true;

  // records[i] = [view bits, search text, key of column 0, key of column 1, ...]
  var KEYS = 2;

  function sortBy(column) {
    var first = headers[column].getAttribute("data-first") === "desc" ? false : true;
    ascending = column === sortedColumn ? !ascending : first;
    sortedColumn = column;
    var key = KEYS + column;
    // Array.prototype.sort is stable: ties keep the order of the previous sort, as in the
    // window's list.
    order.sort(function (a, b) {
      var ka = records[a][key];
      var kb = records[b][key];
      if (ka === kb) {
        return 0;
      }
      return (ka < kb) === ascending ? -1 : 1;
    });
    // Reordered while out of the document, so moving thousands of rows costs one layout.
    var next = body.nextSibling;
    table.removeChild(body);
    for (var n = 0; n < order.length; n++) {
      body.appendChild(rows[order[n]]);
    }
    table.insertBefore(body, next);
    for (var h = 0; h < headers.length; h++) {
      if (h === column) {
        headers[h].setAttribute("aria-sort", ascending ? "ascending" : "descending");
      } else {
        headers[h].removeAttribute("aria-sort");
      }
    }
  }

  function applyFilter() {
    var query = filterBox ? filterBox.value.trim().toLowerCase() : "";
    var view = viewSelect ? Number(viewSelect.value) : 0;
    var shown = 0;
    for (var n = 0; n < records.length; n++) {
      var record = records[n];
      var inView = ((record[0] >> view) & 1) === 1;
      var visible = inView && (query === "" || record[1].indexOf(query) !== -1);
      // Only rows that change are touched: the first call changes none.
      if (rows[n].hidden === visible) {
        rows[n].hidden = !visible;
      }
      if (visible) {
        shown++;
      }
    }
    if (shownText) {
      shownText.textContent = data.texts.shown
        .replace("{shown}", String(shown))
        .replace("{total}", String(records.length));
    }
  }

  headers.forEach(function (header, column) {
    var button = header.querySelector("button");
    if (button) {
      button.addEventListener("click", function () {
        sortBy(column);
      });
    }
  });
  if (filterBox) {
    filterBox.addEventListener("input", applyFilter);
  }
  if (viewSelect) {
    viewSelect.addEventListener("change", applyFilter);
  }
  applyFilter();
  document.documentElement.classList.add("js");
  document.documentElement.setAttribute("data-ready", "1");
  if (window.performance && performance.mark) {
    performance.mark("pivra-ready");
  }
})();
