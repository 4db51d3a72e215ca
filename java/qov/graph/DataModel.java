// The chart data model of one data set: named columns of doubles or texts, with the label,
// format, range and missing count the graph view computed while it read the data.
package qov.graph;

import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

public final class DataModel {
  // One column; values is double[] for a numeric column, String[] for a character one.
  public static final class Column {
    public final String name, label, format;
    public final double min, max;
    public final int length, missing;
    public final double[] numbers;
    public final String[] texts;

    Column(String name, String label, String format, double min, double max, int length, int missing,
        double[] numbers, String[] texts) {
      this.name = name;
      this.label = label;
      this.format = format;
      this.min = min;
      this.max = max;
      this.length = length;
      this.missing = missing;
      this.numbers = numbers;
      this.texts = texts;
    }

    public int count() {
      return numbers != null ? numbers.length : texts.length;
    }
  }

  private final String name;
  private final List<Column> columns = new ArrayList<>();

  public DataModel(String name) {
    this.name = name;
  }

  public String getName() {
    return name;
  }

  public void addDoubleColumn(String name, String label, String format, double min, double max, int missing,
      double[] values) {
    columns.add(new Column(name, label, format, min, max, 0, missing, values.clone(), null));
  }

  public void addStringColumn(String name, String label, String format, int length, int missing,
      String[] values) {
    columns.add(new Column(name, label, format, 0, 0, length, missing, null, values.clone()));
  }

  public List<Column> getColumns() {
    return Collections.unmodifiableList(columns);
  }

  // The column of that name (without regard to case), or null.
  public Column find(String column) {
    for (Column c : columns)
      if (c.name.equalsIgnoreCase(column)) return c;
    return null;
  }
}
