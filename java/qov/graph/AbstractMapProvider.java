// A source of map geometry bound to a chart data model.
package qov.graph;

public abstract class AbstractMapProvider {
  protected DataModel model;
  protected String name = "";

  public void setDataModel(DataModel model) {
    this.model = model;
  }

  public void setName(String name) {
    this.name = name;
  }

  public String getName() {
    return name;
  }

  public DataModel getDataModel() {
    return model;
  }
}
