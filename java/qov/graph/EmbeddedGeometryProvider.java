// The map provider whose geometry comes with the graph's own data model.
package qov.graph;

public final class EmbeddedGeometryProvider extends AbstractMapProvider {
  public EmbeddedGeometryProvider() {}
}
